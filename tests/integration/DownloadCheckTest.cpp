// zkcheck download, whole process, against nginx and tinyproxy on loopback, on a machine whose
// ROOT store trusts the test root through zkmachine.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/HexText.h"
#include "tests/support/HttpsSites.h"
#include "tests/support/Process.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TinyProxy.h"

namespace zktest {
namespace {

class DownloadCheck : public MachineTest {
protected:
    void SetUp() override {
        sites = std::make_unique<HttpsSites>();
        ProcessResult added =
            RunZkMachine({"certs", "add", "ROOT", sites->pki->root().certificatePath});
        ASSERT_EQ(added.exitStatus, 0) << added.err;
    }
    ProcessResult Check(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"download"};
        all.insert(all.end(), args.begin(), args.end());
        return RunZkCheck(all);
    }
    bool WorkingFoldersLeft() const {
        for (const auto& entry :
             std::filesystem::directory_iterator(machine.DriveC("Windows/Temp")))
            if (entry.path().filename().string().rfind("ZkCheck-", 0) == 0)
                return true;
        return false;
    }
    std::unique_ptr<HttpsSites> sites;
};

TEST_F(DownloadCheck, FetchesTheFileWholeAndReportsIt) {
    ProcessResult result = Check({sites->Url("trusted", "/large.bin")});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("result: 0x00000000 ERROR_SUCCESS\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("bytes: " + std::to_string(sites->largeBody.size()) + "\n"),
              std::string::npos)
        << result.out;
    TestCertificate body;
    body.der.assign(sites->largeBody.begin(), sites->largeBody.end());
    EXPECT_NE(result.out.find("sha256: " + body.Sha256Hex() + "\n"), std::string::npos)
        << result.out;
    EXPECT_FALSE(WorkingFoldersLeft());
}

TEST_F(DownloadCheck, ResultsNameTheWindowsCode) {
    const std::string self = sites->selfSigned.Sha256Hex();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* result;
    };
    const Case cases[] = {
        {"self-signed, no pin",
         {sites->Url("selfsigned", "/small.bin")},
         "result: 0x00002f8f ERROR_WINHTTP_SECURE_FAILURE\n"},
        {"self-signed, pinned lower case",
         {sites->Url("selfsigned", "/small.bin"), "--thumbprint", self},
         "result: 0x00000000 ERROR_SUCCESS\n"},
        {"self-signed, pinned upper case",
         {sites->Url("selfsigned", "/small.bin"), "--thumbprint", Upper(self)},
         "result: 0x00000000 ERROR_SUCCESS\n"},
        {"expired, pinned",
         {sites->Url("expired", "/small.bin"), "--thumbprint", sites->expired.Sha256Hex()},
         "result: 0x00002f8f ERROR_WINHTTP_SECURE_FAILURE\n"},
        {"wrong pin",
         {sites->Url("trusted", "/small.bin"), "--thumbprint", self},
         "result: 0x000001e7 ERROR_INVALID_ADDRESS\n"},
        {"not found",
         {sites->Url("trusted", "/missing.bin")},
         "result: 0x00002f78 ERROR_WINHTTP_INVALID_SERVER_RESPONSE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult result = Check(c.args);
        EXPECT_NE(result.out.find(c.result), std::string::npos) << result.out << result.err;
        EXPECT_EQ(result.exitStatus,
                  std::string(c.result).find("ERROR_SUCCESS") != std::string::npos ? 0 : 1);
    }
    EXPECT_FALSE(WorkingFoldersLeft());
}

TEST_F(DownloadCheck, GoesThroughTheGivenProxy) {
    TinyProxy proxy;
    ProcessResult result = Check({sites->Url("trusted", "/small.bin"), "--proxy",
                                  "127.0.0.1:" + std::to_string(proxy.port())});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(
        proxy.Log().find("CONNECT localhost:" + std::to_string(sites->nginx->Port("trusted"))),
        std::string::npos)
        << proxy.Log();
}

TEST_F(DownloadCheck, HostProxyVariablesDoNotReachTheDownload) {
    RefusingPort refusing;
    const std::string proxy = "http://127.0.0.1:" + std::to_string(refusing.port());
    ProcessResult result =
        RunProcess(BinPath("zkcheck"), {"download", sites->Url("trusted", "/small.bin")},
                   {{"https_proxy", proxy},
                    {"HTTPS_PROXY", proxy},
                    {"all_proxy", proxy},
                    {"ALL_PROXY", proxy}});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("bytes: " + std::to_string(sites->smallBody.size()) + "\n"),
              std::string::npos)
        << result.out;
}

TEST_F(DownloadCheck, VerboseShowsTheLaunchersLines) {
    ProcessResult quiet = Check({sites->Url("trusted", "/small.bin")});
    EXPECT_EQ(quiet.err.find("DownloadFileFromUrl"), std::string::npos) << quiet.err;
    ProcessResult verbose = Check({sites->Url("selfsigned", "/small.bin"), "--thumbprint",
                                   sites->selfSigned.Sha256Hex(), "--verbose"});
    EXPECT_EQ(verbose.exitStatus, 0);
    EXPECT_NE(verbose.err.find("AUDIT: DownloadFileFromUrl : Verifying certificate thumbprint.\n"),
              std::string::npos)
        << verbose.err;
    // The launcher's published state is untouched.
    ProcessResult key = RunZkMachine({"reg", "query", "HKLM\\SOFTWARE\\Ostrel, Inc.\\ZkLauncher"});
    EXPECT_NE(key.exitStatus, 0) << key.out;
}

TEST_F(DownloadCheck, BadArgumentsAreUsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--proxy"}, {"a", "b"}, {"--bogus", "x"}}) {
        ProcessResult result = Check(args);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find("usage: zkcheck download URL"), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace zktest
