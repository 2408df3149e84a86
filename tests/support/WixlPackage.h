// Installer packages for tests, built at test time with wixl from tests/fixtures/msi/*.wxs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zktest {

// The sensor's upgrade code, which the launcher looks for.
constexpr const char* kSensorUpgradeCode = "{5e0c2a47-93d1-4b8f-a6e2-0d7c41f98b35}";

// The variables every fixture is built with unless a test overrides them.
std::map<std::string, std::string> DefaultPackageVariables();

// What a fixture's payload file holds once installed.
std::string PayloadContent(const std::string& fileName);

// A temporary folder of packages (on the host; the machine reads it through Z:), removed with
// the object. Its payload files (sensor.exe, sensor.ini, filter.sys) are written at once.
class PackageFolder {
public:
    PackageFolder();
    ~PackageFolder();
    PackageFolder(const PackageFolder&) = delete;
    PackageFolder& operator=(const PackageFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }

    // Builds tests/fixtures/msi/<fixture>.wxs into <folder>/<output> with the default variables
    // overridden by `variables`; `arch` is wixl's target ("x64" or "x86"). Adds a test failure
    // and returns an empty path when wixl fails.
    std::filesystem::path Build(const std::string& fixture, const std::string& output,
                                const std::map<std::string, std::string>& variables = {},
                                const std::string& arch = "x64");

    // Writes <folder>/<name>, a cabinet of these entries (entry name, content), with libgcab.
    std::filesystem::path
    WriteCabinet(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& entries);

private:
    std::filesystem::path folder_;
};

// The Windows path of a host file, on drive Z: ("/tmp/a b.msi" -> "Z:\tmp\a b.msi").
std::string ZDrivePath(const std::filesystem::path& host);

// The whole content of a host file ("" when it cannot be read).
std::string ReadHostFile(const std::filesystem::path& host);

} // namespace zktest
