// zkmachine's certs and proxy commands: what the download tests and operators set up with.
#include <gtest/gtest.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/HexText.h"
#include "tests/support/Process.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestPki.h"

namespace zktest {
namespace {

class SetupCommands : public MachineTest {
protected:
    void SetUp() override {
        pki = std::make_unique<TestPki>(machine.root().parent_path());
        leaf = pki->Issue({"leaf"});
        derPath = (machine.root().parent_path() / "leaf.der").string();
        WriteTextFile(derPath, std::string(leaf.der.begin(), leaf.der.end()));
    }
    std::unique_ptr<TestPki> pki;
    TestCertificate leaf;
    std::string derPath;
};

TEST_F(SetupCommands, CertsAddListAndRemove) {
    ProcessResult added = RunZkMachine({"certs", "add", "root", pki->root().certificatePath});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_EQ(added.out.rfind(Upper(pki->root().Sha1Hex()) + " ", 0), 0u) << added.out;
    ASSERT_EQ(RunZkMachine({"certs", "add", "ROOT", derPath}).exitStatus, 0);
    // Adding the same certificate again changes nothing.
    ASSERT_EQ(RunZkMachine({"certs", "add", "ROOT", derPath}).exitStatus, 0);

    ProcessResult listed = RunZkMachine({"certs", "list", "ROOT"});
    ASSERT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.out.find(Upper(pki->root().Sha1Hex()) + " sha256:" + pki->root().Sha256Hex() +
                              " /O=ZkLauncher tests/CN=ZkLauncher Test Root\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(Upper(leaf.Sha1Hex()) + " sha256:" + leaf.Sha256Hex()),
              std::string::npos);
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2);
    EXPECT_EQ(RunZkMachine({"certs", "list", "CA"}).out, "");

    ProcessResult removed = RunZkMachine({"certs", "remove", "ROOT", leaf.Sha1Hex()});
    EXPECT_EQ(removed.exitStatus, 0) << removed.err;
    listed = RunZkMachine({"certs", "list", "ROOT"});
    EXPECT_EQ(listed.out.find(leaf.Sha256Hex()), std::string::npos);
    EXPECT_NE(listed.out.find(pki->root().Sha256Hex()), std::string::npos);
}

TEST_F(SetupCommands, CertsRefuseBadInput) {
    const std::string garbage = (machine.root().parent_path() / "garbage.bin").string();
    WriteTextFile(garbage, "not a certificate");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"certs", "add", "NOPE", derPath}, "unknown store 'NOPE'"},
        {{"certs", "add", "ROOT", garbage}, "is not a certificate"},
        {{"certs", "add", "ROOT", "/no/such/file"}, "cannot read /no/such/file"},
        {{"certs", "remove", "ROOT", "1234"}, "is not a SHA-1 thumbprint"},
        {{"certs", "remove", "ROOT", leaf.Sha1Hex()}, "no certificate"},
        {{"certs", "list"}, "usage: certs"},
    };
    for (const Case& c : cases) {
        ProcessResult result = RunZkMachine(c.args);
        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(RunZkMachine({"certs", "list", "ROOT"}).out, "");
}

TEST_F(SetupCommands, ProxySetAndClear) {
    struct Step {
        std::vector<std::string> args;
        const char* shown;
    };
    const Step steps[] = {
        {{"proxy", "set", "proxy.example:3128"}, "user: proxy.example:3128\nwinhttp: direct\n"},
        {{"proxy", "set", "--winhttp", "127.0.0.1:8080"},
         "user: proxy.example:3128\nwinhttp: 127.0.0.1:8080\n"},
        {{"proxy", "clear"}, "user: direct\nwinhttp: 127.0.0.1:8080\n"},
        {{"proxy", "clear", "--winhttp"}, "user: direct\nwinhttp: direct\n"},
    };
    for (const Step& step : steps) {
        ProcessResult result = RunZkMachine(step.args);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(RunZkMachine({"proxy", "show"}).out, step.shown);
    }
    ProcessResult user = RunZkMachine(
        {"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"});
    EXPECT_NE(user.out.find("ProxyEnable"), std::string::npos) << user.out;
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"proxy", "set", "noport"},
                                                {"proxy", "set", "host:0"},
                                                {"proxy", "set", "host:70000"},
                                                {"proxy", "set", "a;b:1"},
                                                {"proxy", "set"},
                                                {"proxy", "clear", "extra"}}) {
        EXPECT_EQ(RunZkMachine(bad).exitStatus, 2) << bad.back();
    }
}

} // namespace
} // namespace zktest
