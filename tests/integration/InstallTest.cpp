// `zkcheck install` on real packages, checked the way an operator would: the result and its
// name, the files on the machine's drive, `zkmachine products`, the installer log, and what a
// launcher INIT makes of the installed product.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/FreshMachine.h"
#include "tests/support/Process.h"
#include "tests/support/WixlPackage.h"

namespace {

using zktest::ProcessResult;
using zktest::RunZkCheck;
using zktest::RunZkMachine;

constexpr const char* kProduct = "{D5A1C3E0-0001-4000-8000-00000000AAA1}";

class ZkCheckInstall : public ::testing::Test {
protected:
    void NewMachine() {
        machine_.reset();
        machine_ = std::make_unique<zktest::FreshMachine>();
    }

    std::string Package(const std::string& fixture) {
        std::string output = fixture + "-" + std::to_string(++built_) + ".msi";
        return zktest::ZDrivePath(packages_.Build(fixture, output));
    }

    // The host path of the installer log zkcheck named on its "installer log:" line, which must
    // be C:\Windows\Temp\Zkinstall-MM-DD-YYYY-HH-MM.log.
    std::filesystem::path InstallerLog(const ProcessResult& result) {
        const std::string prefix = "installer log: C:\\Windows\\Temp\\";
        size_t start = result.out.find(prefix);
        size_t end = result.out.find('\n', start);
        if (start == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << "no installer log line in:\n" << result.out;
            return {};
        }
        std::string name = result.out.substr(start + prefix.size(), end - start - prefix.size());
        const std::string pattern = "Zkinstall-##-##-####-##-##.log";
        bool matches = name.size() == pattern.size();
        for (size_t i = 0; matches && i < name.size(); ++i)
            matches = pattern[i] == '#' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                        : pattern[i] == name[i];
        EXPECT_TRUE(matches) << name;
        return machine_->DriveC("Windows/Temp/" + name);
    }

    zktest::FreshMachine& machine() { return *machine_; }

    zktest::PackageFolder packages_;
    int built_ = 0;

private:
    std::unique_ptr<zktest::FreshMachine> machine_ = std::make_unique<zktest::FreshMachine>();
};

TEST_F(ZkCheckInstall, InstallsAPackageAsTheLauncherDoes) {
    const std::string companyCode = "Ostrel 42 key=\"v\" B=2";
    ProcessResult result =
        RunZkCheck({"install", Package("sensor"), "--company-code", companyCode});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("result: 0x00000000 ERROR_SUCCESS\n"), std::string::npos);
    EXPECT_EQ(result.out.find(companyCode), std::string::npos);
    EXPECT_EQ(result.err.find(companyCode), std::string::npos);

    EXPECT_EQ(zktest::ReadHostFile(machine().DriveC("Program Files/Ostrel/Sensor/sensor.exe")),
              zktest::PayloadContent("sensor.exe"));

    ProcessResult products = RunZkMachine({"products"});
    ASSERT_EQ(products.exitStatus, 0) << products.err;
    std::istringstream lines(products.out);
    int listed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(kProduct) == std::string::npos)
            continue;
        ++listed;
        EXPECT_NE(line.find("installed"), std::string::npos) << line;
        EXPECT_NE(line.find("{5E0C2A47-93D1-4B8F-A6E2-0D7C41F98B35}"), std::string::npos) << line;
    }
    EXPECT_EQ(listed, 1) << products.out;

    // The package does not hide COMPANY_CODE: the installer's log shows it, as one value.
    std::string log = zktest::ReadHostFile(InstallerLog(result));
    EXPECT_NE(log.find("Property(S): COMPANY_CODE = " + companyCode + "\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Property(S): B = "), std::string::npos);

    // A launcher INIT afterwards finds the sensor installed.
    ProcessResult init =
        zktest::RunLauncher({"--installtype", "GUESTKIT", "--installtask", "INIT"});
    ASSERT_EQ(init.exitStatus, 0) << init.err;
    ProcessResult status = RunZkMachine(
        {"reg", "query", "HKLM\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher", "/v", "Zk.InstallStatus"});
    EXPECT_NE(status.out.find("0xbd2"), std::string::npos) << status.out; // 3026
}

TEST_F(ZkCheckInstall, ReportsTheInstallersResultsByName) {
    std::filesystem::path text = packages_.path() / "notes.msi";
    std::ofstream(text) << "not a package\n";
    struct Case {
        const char* what;
        std::string package;
        std::string companyCode; // "-" for none
        const char* resultLine;
        int restartRecords;
    };
    const Case cases[] = {
        {"restart", Package("restart"), "-", "result: 0x00000669 ERROR_SUCCESS_REBOOT_INITIATED\n",
         1},
        {"restart suppressed", Package("restart-suppressed"), "-",
         "result: 0x00000bc2 ERROR_SUCCESS_REBOOT_REQUIRED\n", 0},
        {"company code too long", Package("sensor"), std::string(245, 'x'),
         "result: 0x00000057 ERROR_INVALID_PARAMETER\n", 0},
        {"longest company code", Package("sensor"), std::string(244, 'x'),
         "result: 0x00000000 ERROR_SUCCESS\n", 0},
        {"missing package", zktest::ZDrivePath(packages_.path() / "missing.msi"), "-",
         "result: 0x00000653 ERROR_INSTALL_PACKAGE_OPEN_FAILED\n", 0},
        {"not a package", zktest::ZDrivePath(text), "-",
         "result: 0x00000654 ERROR_INSTALL_PACKAGE_INVALID\n", 0},
        {"custom action", Package("custom-action"), "-",
         "result: 0x00000643 ERROR_INSTALL_FAILURE\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewMachine();
        std::vector<std::string> args = {"install", c.package};
        if (c.companyCode != "-") {
            args.push_back("--company-code");
            args.push_back(c.companyCode);
        }
        ProcessResult result = RunZkCheck(args);
        EXPECT_NE(result.out.find(c.resultLine), std::string::npos) << result.out << result.err;
        EXPECT_EQ(result.exitStatus,
                  std::string(c.resultLine).find(" ERROR_SUCCESS\n") != std::string::npos ? 0 : 1);
        if (c.companyCode != "-") {
            EXPECT_EQ(result.out.find(c.companyCode), std::string::npos);
        }
        ProcessResult vmLog = RunZkMachine({"log"});
        int records = 0;
        for (size_t at = vmLog.out.find("Guest restart initiated by Windows Installer");
             at != std::string::npos;
             at = vmLog.out.find("Guest restart initiated by Windows Installer", at + 1))
            ++records;
        EXPECT_EQ(records, c.restartRecords);
    }
}

TEST_F(ZkCheckInstall, RefusesAMalformedCall) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"install"},
          std::vector<std::string>{"install", "Z:\\a.msi", "Z:\\b.msi"},
          std::vector<std::string>{"install", "Z:\\a.msi", "--company-code"},
          std::vector<std::string>{"install", "Z:\\a.msi", "--unknown", "secret"}}) {
        ProcessResult result = RunZkCheck(args);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find("usage: zkcheck install PACKAGE [--company-code CODE]"),
                  std::string::npos);
        EXPECT_EQ(result.err.find("secret"), std::string::npos);
    }
}

TEST_F(ZkCheckInstall, LauncherLinesGoToTheDebuggerOrWithVerboseToStandardError) {
    const std::string missing = "Z:\\no-such-folder\\Sensor_Setup.msi";
    const std::string line =
        "ERROR: InstallZKMSI : failed to install sensor. Path " + missing + " Error 1619";
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        NewMachine();
        std::vector<std::string> args{"install", missing, "--company-code", "Ostrel-7"};
        if (verbose)
            args.push_back("--verbose");
        ProcessResult result = RunZkCheck(args);
        EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("ERROR_INSTALL_PACKAGE_OPEN_FAILED"), std::string::npos);
        EXPECT_EQ(result.err.find(line) != std::string::npos, verbose) << result.err;
        ProcessResult debug = RunZkMachine({"debug"});
        EXPECT_EQ(debug.out.find(line) != std::string::npos, !verbose) << debug.out;
        // Never the launcher's own log file or the hypervisor's log.
        EXPECT_FALSE(std::filesystem::exists(
            machine().DriveC("Program Files/Ostrel/ZkLauncher/ZkLauncher.log")));
        EXPECT_EQ(RunZkMachine({"log"}).out, "");
        EXPECT_EQ((result.out + result.err + debug.out).find("Ostrel-7"), std::string::npos);
    }
}

} // namespace
