// The installation step: the installer log's name, the company code as one property value, its
// length limit, and the installer's results passed through.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/Installer.h"
#include "platform/machine/Machine.h"
#include "tests/launcher/status/LauncherState.h"
#include "tests/support/InstalledState.h"
#include "tests/support/WixlPackage.h"

namespace {

constexpr const char* kProduct = "{D5A1C3E0-0001-4000-8000-00000000AAA1}";
// The longest company code whose installer command line still fits 260 characters.
constexpr size_t kMaxCompanyCodeLength = 244;

// The log path InstallZKMSI builds for a moment: C:\Windows\Temp\Zkinstall-MM-DD-YYYY-HH-MM.log.
std::string LogPathAt(time_t moment) {
    const tm* local = localtime(&moment);
    char name[64];
    strftime(name, sizeof(name), "Zkinstall-%m-%d-%Y-%H-%M.log", local);
    return std::string("C:\\Windows\\Temp\\") + name;
}

std::string ReadWindowsFile(const std::string& windowsPath) {
    zk::machine::HostPath host;
    if (zk::machine::MapPath(windowsPath, zk::machine::Access::Read, host) != ERROR_SUCCESS)
        return {};
    return zktest::ReadHostFile(host.path);
}

class InstallZKMSITest : public zktest::LauncherState {
protected:
    // A fresh machine with a launcher log, and the sensor package as a Windows path.
    void Begin(const std::string& fixture = "sensor") {
        ASSERT_NO_FATAL_FAILURE(Start(FLEETX));
        std::string output = fixture + "-" + std::to_string(++built_) + ".msi";
        std::filesystem::path host = packages.Build(fixture, output);
        ASSERT_FALSE(host.empty());
        package = zktest::ZDrivePath(host);
    }

    zktest::PackageFolder packages;
    std::string package;
    int built_ = 0;
};

TEST_F(InstallZKMSITest, ANullPathFailsWithoutLogging) {
    ASSERT_NO_FATAL_FAILURE(Start(FLEETX));
    std::string before = LogText();
    std::string logPath = "untouched";
    EXPECT_EQ(_InstallZKMSI(nullptr, "abc", logPath), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    EXPECT_EQ(InstallZKMSI(nullptr, nullptr), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    EXPECT_TRUE(logPath.empty());
    EXPECT_EQ(LogText(), before);
}

TEST_F(InstallZKMSITest, TheCompanyCodeReachesThePackageAsOneUnchangedValue) {
    const std::string codes[] = {
        "abc",
        "two words",
        "x=y",
        "A B=2 C=\"3\"",
        "say \"hi\"",
        "\"",
        "\"\"",
        "a\" B=\"2",
        " leading and trailing ",
        std::string(kMaxCompanyCodeLength, '"'),
        std::string(kMaxCompanyCodeLength - 1, 'x') + "=",
    };
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(Begin());
        std::string logPath;
        ASSERT_EQ(_InstallZKMSI(package.c_str(), code.c_str(), logPath),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(zktest::ProductInstalled(kProduct));
        std::string log = ReadWindowsFile(logPath);
        EXPECT_NE(log.find("Property(S): COMPANY_CODE = " + code + "\r\n"), std::string::npos);
        // Nothing inside the value became a property of its own.
        EXPECT_EQ(log.find("Property(S): B = "), std::string::npos);
        EXPECT_EQ(log.find("Property(S): C = "), std::string::npos);
        EXPECT_EQ(LogCount("ERROR: "), 0);
    }
}

TEST_F(InstallZKMSITest, ACompanyCodeLongerThan244IsRefused) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    std::string tooLong(kMaxCompanyCodeLength + 1, 'c');
    EXPECT_EQ(InstallZKMSI(package.c_str(), tooLong.c_str()),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
    EXPECT_EQ(LogCount("ERROR: InstallZKMSI : COMPANY_CODE is longer than expected\n"), 1);
    EXPECT_EQ(LogText().find(tooLong), std::string::npos);

    std::string longest(kMaxCompanyCodeLength, 'c');
    EXPECT_EQ(InstallZKMSI(package.c_str(), longest.c_str()), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(zktest::ProductInstalled(kProduct));
}

TEST_F(InstallZKMSITest, WithoutACompanyCodeTheCommandLineIsEmpty) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    EXPECT_EQ(_InstallerCommandLine(nullptr), "");
    std::string logPath;
    ASSERT_EQ(_InstallZKMSI(package.c_str(), nullptr, logPath), static_cast<DWORD>(ERROR_SUCCESS));
    std::string log = ReadWindowsFile(logPath);
    EXPECT_NE(log.find("Command Line: \r\n"), std::string::npos);
    EXPECT_EQ(log.find("COMPANY_CODE"), std::string::npos);
}

TEST_F(InstallZKMSITest, TheLogIsNamedByTheLocalDateAndTimeAndAppendedTo) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    // The minute may turn over during the call: either name is right. Both files start with a
    // line of their own, which an appending installer keeps.
    time_t before = time(nullptr);
    const std::string candidates[] = {LogPathAt(before), LogPathAt(before + 60)};
    for (const std::string& candidate : candidates) {
        zk::machine::HostPath host;
        ASSERT_EQ(zk::machine::MapPath(candidate, zk::machine::Access::Write, host), 0u);
        std::ofstream(host.path, std::ios::binary) << "earlier line\r\n";
    }
    std::string logPath;
    ASSERT_EQ(_InstallZKMSI(package.c_str(), "abc", logPath), static_cast<DWORD>(ERROR_SUCCESS));
    time_t after = time(nullptr);
    EXPECT_TRUE(logPath == LogPathAt(before) || logPath == LogPathAt(after)) << logPath;
    std::string log = ReadWindowsFile(logPath);
    EXPECT_EQ(log.rfind("earlier line\r\n", 0), 0u);
    EXPECT_NE(log.find("=== Verbose logging started: "), std::string::npos);
}

TEST_F(InstallZKMSITest, TwoInstallationsInOneMinuteShareOneLog) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    // Retried once when the minute turns over between the two calls.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string first;
        std::string second;
        ASSERT_EQ(_InstallZKMSI(package.c_str(), nullptr, first),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(_InstallZKMSI(package.c_str(), nullptr, second),
                  static_cast<DWORD>(ERROR_SUCCESS));
        if (first != second)
            continue;
        std::string log = ReadWindowsFile(first);
        size_t banners = 0;
        for (size_t at = log.find("=== Verbose logging started: "); at != std::string::npos;
             at = log.find("=== Verbose logging started: ", at + 1))
            ++banners;
        EXPECT_EQ(banners, 2u);
        return;
    }
    FAIL() << "the minute turned over twice";
}

TEST_F(InstallZKMSITest, TheInstallersResultsArePassedThrough) {
    struct Case {
        const char* fixture;
        DWORD expected;
    };
    const Case cases[] = {
        {"restart", ERROR_SUCCESS_REBOOT_INITIATED},
        {"restart-suppressed", ERROR_SUCCESS_REBOOT_REQUIRED},
        {"custom-action", ERROR_INSTALL_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_NO_FATAL_FAILURE(Begin(c.fixture));
        EXPECT_EQ(InstallZKMSI(package.c_str(), "abc"), c.expected);
        EXPECT_EQ(LogCount("ERROR: InstallZKMSI : failed to install sensor. Path " + package +
                           " Error " + std::to_string(c.expected) + "\n"),
                  1);
    }
}

TEST_F(InstallZKMSITest, ATemporaryFolderTooLongForItsBufferStopsTheInstallation) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    const std::string temp = "C:\\" + std::string(300, 't');
    HKEY environment = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                            KEY_SET_VALUE, &environment),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(environment, "TEMP", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(temp.c_str()),
                             static_cast<DWORD>(temp.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(environment);

    // An error left over from an earlier call must not become the result.
    SetLastError(ERROR_FILE_NOT_FOUND);
    std::string logPath;
    EXPECT_EQ(_InstallZKMSI(package.c_str(), "abc", logPath),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(logPath.empty()) << logPath;
    EXPECT_FALSE(zktest::ProductInstalled(kProduct));
    EXPECT_EQ(LogCount("ERROR: InstallZKMSI : failed to expand %temp%  error code 122\n"), 1)
        << LogText();
}

TEST_F(InstallZKMSITest, AMissingPackageIsReportedAndLogged) {
    ASSERT_NO_FATAL_FAILURE(Start(FLEETX));
    const char* missing = "Z:\\no\\such\\Sensor_Setup.msi";
    EXPECT_EQ(InstallZKMSI(missing, nullptr),
              static_cast<DWORD>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
    EXPECT_EQ(LogCount(std::string("ERROR: InstallZKMSI : failed to install sensor. Path ") +
                       missing + " Error 1619\n"),
              1);
}

} // namespace
