// TLS 1.3 is enabled only where the probe finds WinHTTP accepting it.
#include "tests/launcher/download/DownloadTestSupport.h"

#include "launcher/download/Download.h"
#include "tests/support/MachineSettings.h"

namespace zktest {
namespace {

TEST_F(DownloadTest, Tls13FollowsTheProbe) {
    struct Case {
        DWORD build;
        bool probe;
        DWORD tls13Site;
    };
    const Case cases[] = {{20348, true, 0}, {22631, true, 0}, {17763, false, 12175}};
    int supportedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        SetWindowsVersion(10, 0, c.build);
        EXPECT_EQ(IsTLS_1_3_Supported(), c.probe);
        supportedLines += c.probe ? 1 : 0;
        EXPECT_EQ(LogCount("INFO: IsTLS_1_3_Supported : WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 "
                           "supported on system.\n"),
                  supportedLines);
        EXPECT_EQ(Download(sites->Url("tls13", "/small.bin")), c.tls13Site);
        EXPECT_EQ(Download(sites->Url("tls12", "/small.bin")), 0u);
        supportedLines += c.probe ? 2 : 0; // each download probes again
    }
}

} // namespace
} // namespace zktest
