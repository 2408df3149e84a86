// Which proxy the download uses: the one given, else the system's settings by access type.
#include "tests/launcher/download/DownloadTestSupport.h"

#include "launcher/download/Download.h"
#include "tests/support/MachineSettings.h"
#include "tests/support/TinyProxy.h"

namespace zktest {
namespace {

class DownloadProxy : public DownloadTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DownloadTest::SetUp());
        proxy = std::make_unique<TinyProxy>();
        proxyName = "127.0.0.1:" + std::to_string(proxy->port());
        refusingName = "127.0.0.1:" + std::to_string(refusing.port());
    }
    void TearDown() override {
        proxy.reset();
        DownloadTest::TearDown();
    }
    int Connects() const {
        const std::string log = proxy->Log();
        int count = 0;
        for (size_t at = log.find("CONNECT localhost:"); at != std::string::npos;
             at = log.find("CONNECT localhost:", at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<TinyProxy> proxy;
    RefusingPort refusing;
    std::string proxyName, refusingName;
};

TEST_F(DownloadProxy, GivenProxyCarriesTheDownload) {
    ASSERT_EQ(Download(sites->Url("trusted", "/large.bin"), proxyName.c_str()), 0u);
    EXPECT_EQ(Content(TargetPath()), sites->largeBody);
    EXPECT_EQ(Connects(), 1) << proxy->Log();
    EXPECT_EQ(LogCount("AUDIT: DownloadFileFromUrl : Using proxy configuration.\n"), 1);
}

TEST_F(DownloadProxy, RefusingProxyCannotConnect) {
    EXPECT_EQ(Download(sites->Url("trusted", "/small.bin"), refusingName.c_str()),
              static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_EQ(Content(TargetPath()), "");
}

TEST_F(DownloadProxy, GivenProxyWinsOverTheUsersSetting) {
    SetUserProxy(1, refusingName);
    ASSERT_EQ(Download(sites->Url("trusted", "/small.bin"), proxyName.c_str()), 0u);
    EXPECT_EQ(Connects(), 1);
}

TEST_F(DownloadProxy, WithoutAProxyTheAccessTypeFollowsTheWindowsVersion) {
    struct Case {
        DWORD major, minor;
        bool usesUserSetting; // the automatic access type reads the user's static proxy
    };
    const Case cases[] = {{10, 0, true}, {6, 3, true}, {6, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        SetWindowsVersion(c.major, c.minor, 20348);
        SetUserProxy(1, proxyName);
        const int before = Connects();
        for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
            ASSERT_EQ(Download(sites->Url("trusted", "/small.bin"), empty), 0u);
        }
        EXPECT_EQ(Connects() - before, c.usesUserSetting ? 2 : 0);
    }
    EXPECT_EQ(LogCount("AUDIT: DownloadFileFromUrl : Using proxy configuration.\n"), 0);
}

TEST_F(DownloadProxy, KeepSystemProxyOptionIgnoresTheGivenOne) {
    ASSERT_EQ(DownloadFileFromUrl(sites->Url("trusted", "/small.bin").c_str(), TargetPath().c_str(),
                                  kDownloadKeepSystemProxy, refusingName.c_str(), nullptr),
              0u);
    EXPECT_EQ(Content(TargetPath()), sites->smallBody);
}

} // namespace
} // namespace zktest
