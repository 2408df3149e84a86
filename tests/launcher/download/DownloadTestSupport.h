// The launcher's download on a fresh machine that trusts the test root, with its download
// directory prepared, against the loopback HTTPS sites.
#pragma once

#include <memory>
#include <string>

#include "tests/launcher/files/LauncherFilesTestSupport.h"
#include "tests/support/HttpsSites.h"

namespace zktest {

class DownloadTest : public LauncherFilesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // DownloadFile(url, proxy, thumbprint, "\Sensor_Setup.msi", path, 256); fills `path`.
    DWORD Download(const std::string& url, const char* proxy = nullptr,
                   const char* thumbprint = nullptr);
    // The content of the file at `path` (a Windows path), or "<missing>".
    std::string Content(const std::string& windowsPath) const;
    std::string TargetPath() const;

    std::unique_ptr<HttpsSites> sites;
    char path[260] = {};
};

} // namespace zktest
