// The installer's log (MsiEnableLogA) and user interface level (MsiSetInternalUI).
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/Machine.h"
#include "tests/support/FreshMachine.h"
#include "tests/support/InstalledState.h"
#include "tests/support/WixlPackage.h"

namespace {

constexpr const char* kLogPath = "C:\\Windows\\Temp\\install.log";

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class MsiInstallLog : public zktest::MachineTest {
protected:
    void SetUp() override {
        zk::machine::Root();
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    }

    std::string Package(const std::map<std::string, std::string>& variables = {}) {
        std::string output = "sensor-" + std::to_string(++built_) + ".msi";
        return zktest::ZDrivePath(packages.Build("sensor", output, variables));
    }

    std::string Log() { return zktest::ReadHostFile(machine.DriveC("Windows/Temp/install.log")); }

    zktest::PackageFolder packages;
    int built_ = 0;
};

TEST_F(MsiInstallLog, RefusesLogModesAndAttributesItDoesNotKnow) {
    struct Case {
        DWORD mode;
        const char* path;
        DWORD attributes;
        UINT expected;
    };
    const Case cases[] = {
        {INSTALLLOGMODE_VERBOSE, kLogPath, INSTALLLOGATTRIBUTES_APPEND, ERROR_SUCCESS},
        {INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_PROPERTYDUMP, kLogPath,
         INSTALLLOGATTRIBUTES_APPEND | INSTALLLOGATTRIBUTES_FLUSHEACHLINE, ERROR_SUCCESS},
        {0, kLogPath, 0, ERROR_INVALID_PARAMETER},
        {0x10000, kLogPath, 0, ERROR_INVALID_PARAMETER},
        {INSTALLLOGMODE_VERBOSE, kLogPath, 0x4, ERROR_INVALID_PARAMETER},
        {0, nullptr, 0, ERROR_SUCCESS}, // no path: logging off, the mode is not looked at
        {0x10000, nullptr, 0x4, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << c.attributes);
        EXPECT_EQ(MsiEnableLogA(c.mode, c.path, c.attributes), c.expected);
    }
}

TEST_F(MsiInstallLog, AVerboseLogShowsBannersActionsPropertiesAndTheResult) {
    ASSERT_EQ(MsiEnableLogA(INSTALLLOGMODE_VERBOSE, kLogPath, INSTALLLOGATTRIBUTES_APPEND),
              static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(MsiInstallProductA(Package().c_str(), "COMPANY_CODE=\"a b\" EXTRA=1"),
              static_cast<UINT>(ERROR_SUCCESS));
    std::string log = Log();
    EXPECT_EQ(log.rfind("=== Verbose logging started: ", 0), 0u) << log;
    EXPECT_NE(log.find("Command Line: COMPANY_CODE=\"a b\" EXTRA=1\r\n"), std::string::npos);
    EXPECT_NE(log.find("Property(S): COMPANY_CODE = a b\r\n"), std::string::npos);
    EXPECT_NE(log.find("Property(S): ProductCode = {D5A1C3E0-0001-4000-8000-00000000AAA1}\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Property(S): INSTALLDIR = C:\\Program Files\\Ostrel\\Sensor\\\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Installation success or error status: 0.\r\n"), std::string::npos);
    EXPECT_NE(log.find("MainEngineThread is returning 0\r\n"), std::string::npos);
    EXPECT_NE(log.find("=== Verbose logging stopped: "), std::string::npos);

    // The actions in the order of the execute sequence, each started and ended once.
    const std::vector<std::string> actions = {
        "INSTALL",      "CostInitialize",  "CostFinalize",   "InstallInitialize", "CreateFolders",
        "InstallFiles", "RegisterProduct", "PublishProduct", "InstallFinalize"};
    size_t previous = 0;
    for (const std::string& action : actions) {
        SCOPED_TRACE(action);
        size_t start = log.find(": " + action + ".\r\n");
        ASSERT_NE(start, std::string::npos);
        EXPECT_GT(start, previous);
        previous = start;
        EXPECT_EQ(Count(log, ": " + action + ". Return value 1.\r\n"), 1u);
    }
    EXPECT_EQ(Count(log, "Return value 3."), 0u);
}

TEST_F(MsiInstallLog, AFailureIsLoggedWithItsResult) {
    ASSERT_EQ(MsiEnableLogA(INSTALLLOGMODE_VERBOSE, kLogPath, 0), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(MsiInstallProductA("Z:\\no\\such.msi", ""),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
    std::string log = Log();
    EXPECT_EQ(log.rfind("=== Verbose logging started: ", 0), 0u);
    EXPECT_NE(log.find("Z:\\no\\such.msi"), std::string::npos);
    EXPECT_NE(log.find("MainEngineThread is returning 1619\r\n"), std::string::npos);
}

TEST_F(MsiInstallLog, AppendsOrReplacesAsAsked) {
    std::string package = Package();
    std::ofstream(machine.DriveC("Windows/Temp/install.log")) << "earlier line\r\n";
    ASSERT_EQ(MsiEnableLogA(INSTALLLOGMODE_VERBOSE, kLogPath, INSTALLLOGATTRIBUTES_APPEND),
              static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(MsiInstallProductA(package.c_str(), ""), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(MsiInstallProductA(package.c_str(), ""), static_cast<UINT>(ERROR_SUCCESS));
    std::string appended = Log();
    EXPECT_EQ(appended.rfind("earlier line\r\n", 0), 0u);
    EXPECT_EQ(Count(appended, "=== Verbose logging started: "), 2u);

    ASSERT_EQ(MsiEnableLogA(INSTALLLOGMODE_VERBOSE, kLogPath, 0), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(MsiInstallProductA(package.c_str(), ""), static_cast<UINT>(ERROR_SUCCESS));
    std::string replaced = Log();
    EXPECT_EQ(replaced.find("earlier line"), std::string::npos);
    EXPECT_EQ(Count(replaced, "=== Verbose logging started: "), 1u);

    // Logging turned off: the file stays as the last installation left it.
    ASSERT_EQ(MsiEnableLogA(0, nullptr, 0), static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(MsiInstallProductA(package.c_str(), ""), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(Log(), replaced);
}

TEST_F(MsiInstallLog, HiddenPropertiesNeverShowTheirValues) {
    struct Case {
        const char* hidden; // the package's MsiHiddenProperties
        bool companyCodeHidden;
        bool tokenHidden;
    };
    const Case cases[] = {
        {"COMPANY_CODE", true, false},
        {"SENSOR_TOKEN;COMPANY_CODE", true, true},
        {"SENSOR_TOKEN", false, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        std::string code = "{D5A1C3E0-0006-4000-8000-00000000000" + std::to_string(++run) + "}";
        std::string package = Package({{"ProductCode", code},
                                       {"Hidden", c.hidden},
                                       {"FolderName", "Hidden" + std::to_string(run)},
                                       {"LogsComponent", "{D5A1C3E0-00FF-4000-8000-0000000000D" +
                                                             std::to_string(run) + "}"}});
        ASSERT_EQ(MsiEnableLogA(INSTALLLOGMODE_VERBOSE, kLogPath, 0),
                  static_cast<UINT>(ERROR_SUCCESS));
        ASSERT_EQ(
            MsiInstallProductA(package.c_str(), "COMPANY_CODE=\"s3cr3t value\" SENSOR_TOKEN=t0ken"),
            static_cast<UINT>(ERROR_SUCCESS));
        std::string log = Log();
        struct Shown {
            const char* name;
            const char* value;
            const char* commandLine;
            bool hidden;
        };
        const Shown properties[] = {
            {"COMPANY_CODE", "s3cr3t value", "COMPANY_CODE=\"s3cr3t value\"", c.companyCodeHidden},
            {"SENSOR_TOKEN", "t0ken", "SENSOR_TOKEN=t0ken", c.tokenHidden},
        };
        for (const Shown& p : properties) {
            SCOPED_TRACE(p.name);
            std::string name = p.name;
            if (p.hidden) {
                EXPECT_EQ(log.find(p.value), std::string::npos) << log;
                EXPECT_NE(log.find(" " + name + "=**********"), std::string::npos);
                EXPECT_NE(log.find("Property(S): " + name + " = **********\r\n"),
                          std::string::npos);
            } else {
                EXPECT_NE(log.find(p.commandLine), std::string::npos);
                EXPECT_NE(log.find("Property(S): " + name + " = " + p.value + "\r\n"),
                          std::string::npos);
            }
        }
    }
}

TEST_F(MsiInstallLog, ALogThatCannotBeOpenedStopsTheInstallation) {
    std::string package = Package();
    ASSERT_EQ(MsiEnableLogA(INSTALLLOGMODE_VERBOSE, "C:\\NoSuchFolder\\install.log", 0),
              static_cast<UINT>(ERROR_SUCCESS));
    std::string before = zktest::MachineSnapshot(machine);
    EXPECT_EQ(MsiInstallProductA(package.c_str(), ""),
              static_cast<UINT>(ERROR_INSTALL_LOG_FAILURE));
    EXPECT_EQ(zktest::MachineSnapshot(machine), before);
}

TEST(MsiInternalUI, ReturnsThePreviousLevelAndIgnoresUnknownOnes) {
    // msi.dll starts at the default level.
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr), INSTALLUILEVEL_DEFAULT);
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_BASIC, nullptr), INSTALLUILEVEL_NONE);
    const INSTALLUILEVEL withFlags =
        static_cast<INSTALLUILEVEL>(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_PROGRESSONLY);
    EXPECT_EQ(MsiSetInternalUI(withFlags, nullptr), INSTALLUILEVEL_BASIC);
    // Unknown levels change nothing and answer NOCHANGE.
    for (DWORD level : {6u, 7u, 0x200u, 0x1005u}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(MsiSetInternalUI(static_cast<INSTALLUILEVEL>(level), nullptr),
                  INSTALLUILEVEL_NOCHANGE);
    }
    // NOCHANGE reports the level and keeps it.
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr), withFlags);
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_FULL, nullptr), withFlags);

    // The owner window is exchanged: the caller gets the previous one back.
    HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, &window), INSTALLUILEVEL_FULL);
    EXPECT_EQ(window, nullptr);
    HWND other = reinterpret_cast<HWND>(0x5678);
    MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, &other);
    EXPECT_EQ(other, reinterpret_cast<HWND>(0x1234));
}

} // namespace
