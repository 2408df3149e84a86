#include "tests/launcher/download/DownloadTestSupport.h"

#include <fstream>
#include <sstream>

#include "launcher/ProtectedFiles.h"
#include "launcher/download/Download.h"
#include "platform/machine/Machine.h"

namespace zktest {

void DownloadTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(LauncherFilesTest::SetUp());
    sites = std::make_unique<HttpsSites>();
    sites->TrustTestRoot();
    ASSERT_EQ(InitDownloadDir(), 0u);
}

void DownloadTest::TearDown() {
    sites.reset();
    LauncherFilesTest::TearDown();
}

DWORD DownloadTest::Download(const std::string& url, const char* proxy, const char* thumbprint) {
    const DWORD room = 256;
    return DownloadFile(url.c_str(), proxy, thumbprint, "\\Sensor_Setup.msi", path, &room);
}

std::string DownloadTest::TargetPath() const {
    return std::string(downloadDir) + "\\Sensor_Setup.msi";
}

std::string DownloadTest::Content(const std::string& windowsPath) const {
    zk::machine::HostPath host;
    if (zk::machine::MapPath(windowsPath, zk::machine::Access::Read, host) != ERROR_SUCCESS)
        return "<unmapped>";
    std::ifstream in(host.path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace zktest
