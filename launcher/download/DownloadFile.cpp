// The launcher's entry to the download: the target path inside the download directory.
#include "launcher/download/Download.h"

#include "Common/Format/ZkFormat.h"
#include "launcher/ProtectedFiles.h"
#include "launcher/log/LauncherLog.h"

DWORD DownloadFile(const char* url, const char* proxy, const char* thumbprint, const char* fileName,
                   char* outPath, const DWORD* outPathSize) {
    if (url == nullptr || fileName == nullptr || outPath == nullptr || outPathSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // A path that does not fit is refused rather than downloaded under a cut name.
    const int needed = ZkFormat(outPath, *outPathSize, "%s%s", downloadDir, fileName);
    if (needed < 0 || static_cast<DWORD>(needed) >= *outPathSize) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: DownloadFile : Download file from URL failed, ns = 0x%08x\n",
                 ERROR_BUFFER_OVERFLOW);
        return ERROR_BUFFER_OVERFLOW;
    }

    const DWORD status = DownloadFileFromUrl(url, outPath, 0, proxy, thumbprint);
    if (status != ERROR_SUCCESS) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: DownloadFile : Download file from URL failed, ns = 0x%08x\n", status);
    }
    return status;
}
