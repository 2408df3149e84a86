// Where a package's directories go: the standard folders and the Directory table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/msi/Folders.h"

namespace {

using zk::msi::DirectoryRow;
using zk::msi::PackagePlatform;

std::map<std::string, std::string> Folders(PackagePlatform platform) {
    std::map<std::string, std::string> folders;
    for (const auto& [name, path] :
         zk::msi::StandardFolders(platform, "C:\\Windows", "C:\\Program Files"))
        folders[name] = path;
    return folders;
}

TEST(InstallFolders, StandardFoldersFollowThePackagePlatform) {
    struct Case {
        const char* folder;
        const char* x64;
        const char* intel;
    };
    const Case cases[] = {
        {"ProgramFiles64Folder", "C:\\Program Files\\", "C:\\Program Files (x86)\\"},
        {"ProgramFilesFolder", "C:\\Program Files (x86)\\", "C:\\Program Files (x86)\\"},
        {"System64Folder", "C:\\Windows\\System32\\", "C:\\Windows\\SysWOW64\\"},
        {"SystemFolder", "C:\\Windows\\SysWOW64\\", "C:\\Windows\\SysWOW64\\"},
        {"CommonFiles64Folder", "C:\\Program Files\\Common Files\\",
         "C:\\Program Files (x86)\\Common Files\\"},
        {"CommonFilesFolder", "C:\\Program Files (x86)\\Common Files\\",
         "C:\\Program Files (x86)\\Common Files\\"},
        {"WindowsFolder", "C:\\Windows\\", "C:\\Windows\\"},
        {"TempFolder", "C:\\Windows\\Temp\\", "C:\\Windows\\Temp\\"},
        {"CommonAppDataFolder", "C:\\ProgramData\\", "C:\\ProgramData\\"},
        {"ROOTDRIVE", "C:\\", "C:\\"},
    };
    std::map<std::string, std::string> x64 = Folders(PackagePlatform::X64);
    std::map<std::string, std::string> intel = Folders(PackagePlatform::Intel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(x64[c.folder], c.x64);
        EXPECT_EQ(intel[c.folder], c.intel);
    }
}

TEST(InstallFolders, PlatformsThisMachineRuns) {
    struct Case {
        const char* name;
        UINT result;
        PackagePlatform platform;
    };
    const Case cases[] = {
        {"", ERROR_SUCCESS, PackagePlatform::Intel},
        {"Intel", ERROR_SUCCESS, PackagePlatform::Intel},
        {"x64", ERROR_SUCCESS, PackagePlatform::X64},
        {"AMD64", ERROR_SUCCESS, PackagePlatform::X64},
        {"Intel64", ERROR_INSTALL_PLATFORM_UNSUPPORTED, PackagePlatform::Intel},
        {"Arm64", ERROR_INSTALL_PLATFORM_UNSUPPORTED, PackagePlatform::Intel},
        {"Intel,x64", ERROR_INSTALL_PLATFORM_UNSUPPORTED, PackagePlatform::Intel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackagePlatform platform = PackagePlatform::Intel;
        EXPECT_EQ(zk::msi::PlatformOf(c.name, platform), c.result);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(platform, c.platform);
        }
    }
}

TEST(InstallFolders, UnsafeNamesAreRecognised) {
    const char* safe[] = {"sensor.exe", "Ostrel Sensor", "a.b.c", "x~1", "name with spaces."};
    const char* unsafe[] = {"",    ".",   "..",  "..\\x", "a\\b", "a/b", "C:x",  "a..b",
                            "...", "a<b", "a|b", "a\"b",  "a?b",  "a*b", "a\tb", "a\nb"};
    for (const char* name : safe)
        EXPECT_TRUE(zk::msi::IsSafeName(name)) << name;
    for (const char* name : unsafe)
        EXPECT_FALSE(zk::msi::IsSafeName(name)) << name;
}

class DirectoryResolution : public ::testing::Test {
protected:
    UINT Resolve(const std::vector<DirectoryRow>& rows) {
        auto property = [this](const std::string& name) {
            auto it = properties.find(name);
            return it == properties.end() ? std::string() : it->second;
        };
        return zk::msi::ResolveDirectories(rows, property, targets, problem);
    }

    std::map<std::string, std::string> properties = {
        {"ROOTDRIVE", "C:\\"},
        {"ProgramFiles64Folder", "C:\\Program Files\\"},
    };
    std::map<std::string, std::string> targets;
    std::string problem;
};

const std::vector<DirectoryRow> kSensorTree = {
    {"TARGETDIR", "", "SourceDir"},
    {"ProgramFiles64Folder", "TARGETDIR", "."},
    {"OSTREL", "ProgramFiles64Folder", "Ostrel"},
    {"INSTALLDIR", "OSTREL", "SENSOR~1|Ostrel Sensor:src"},
    {"BIN", "INSTALLDIR", "."},
    {"DRIVERS", "INSTALLDIR", "drivers"},
};

TEST_F(DirectoryResolution, ResolvesTheTreeAgainstTheStandardFolders) {
    ASSERT_EQ(Resolve(kSensorTree), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_EQ(targets["TARGETDIR"], "C:\\");
    EXPECT_EQ(targets["OSTREL"], "C:\\Program Files\\Ostrel\\");
    EXPECT_EQ(targets["INSTALLDIR"], "C:\\Program Files\\Ostrel\\Ostrel Sensor\\");
    EXPECT_EQ(targets["BIN"], "C:\\Program Files\\Ostrel\\Ostrel Sensor\\");
    EXPECT_EQ(targets["DRIVERS"], "C:\\Program Files\\Ostrel\\Ostrel Sensor\\drivers\\");
}

TEST_F(DirectoryResolution, APropertyMovesADirectoryAndItsChildren) {
    properties["INSTALLDIR"] = "D:\\Elsewhere";
    ASSERT_EQ(Resolve(kSensorTree), static_cast<UINT>(ERROR_SUCCESS)) << problem;
    EXPECT_EQ(targets["INSTALLDIR"], "D:\\Elsewhere\\");
    EXPECT_EQ(targets["DRIVERS"], "D:\\Elsewhere\\drivers\\");
}

TEST_F(DirectoryResolution, RefusesWhatCouldLeaveItsFolder) {
    struct Case {
        const char* what;
        std::vector<DirectoryRow> rows;
        std::map<std::string, std::string> extra;
    };
    const Case cases[] = {
        {"parent step", {{"TARGETDIR", "", "SourceDir"}, {"A", "TARGETDIR", ".."}}, {}},
        {"separator", {{"TARGETDIR", "", "SourceDir"}, {"A", "TARGETDIR", "x\\..\\..\\y"}}, {}},
        {"slash", {{"TARGETDIR", "", "SourceDir"}, {"A", "TARGETDIR", "x/y"}}, {}},
        {"long name", {{"TARGETDIR", "", "SourceDir"}, {"A", "TARGETDIR", "short|..\\x"}}, {}},
        {"drive", {{"TARGETDIR", "", "SourceDir"}, {"A", "TARGETDIR", "Z:x:y"}}, {}},
        {"source side", {{"TARGETDIR", "", "SourceDir"}, {"A", "TARGETDIR", "x:..\\y"}}, {}},
        {"missing parent", {{"TARGETDIR", "", "SourceDir"}, {"A", "NOWHERE", "x"}}, {}},
        {"loop", {{"A", "B", "a"}, {"B", "A", "b"}}, {}},
        {"relative property", kSensorTree, {{"INSTALLDIR", "..\\x"}}},
        {"control character", kSensorTree, {{"INSTALLDIR", "C:\\a\tb"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> saved = properties;
        for (const auto& [name, value] : c.extra)
            properties[name] = value;
        targets.clear();
        problem.clear();
        EXPECT_EQ(Resolve(c.rows), static_cast<UINT>(ERROR_INSTALL_FAILURE));
        EXPECT_FALSE(problem.empty());
        EXPECT_TRUE(targets.empty());
        properties = saved;
    }
}

} // namespace
