// zkcheck download: fetches one URL as the launcher's download does (the same function, options
// 0) into zkcheck's own protected folder, reports the Windows result, the bytes received and the
// file's SHA-256, and removes what it downloaded.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <io.h>
#define ZK_ISATTY _isatty
#define ZK_FILENO _fileno
#else
#include <unistd.h>
#define ZK_ISATTY isatty
#define ZK_FILENO fileno
#endif

#include <memory>
#include <new>
#include <string>

#include "Common/CertLib/Hash/ComputeHash.h"
#include "Common/CertLib/Hash/HexText.h"
#include "Common/Format/ZkFormat.h"
#include "launcher/ProtectedFiles.h"
#include "launcher/download/Download.h"
#include "launcher/log/LauncherLog.h"
#include "tools/zkcheck/Command.h"

namespace zkcheck {

namespace {

constexpr const char kUsage[] = "download URL [--proxy HOST:PORT] [--thumbprint HEX] [--verbose]";
constexpr size_t kChunkSize = 64 * 1024;
constexpr ULONGLONG kProgressStep = 1024 * 1024;

int UsageError(const char* problem) {
    fprintf(stderr, "zkcheck download: %s\nusage: zkcheck %s\n", problem, kUsage);
    return 2;
}

struct Progress {
    ULONGLONG shown = 0;
    ULONGLONG written = 0;
    bool any = false;
};

void ShowProgress(ULONGLONG written, void* context) {
    auto* progress = static_cast<Progress*>(context);
    progress->written = written;
    if (written - progress->shown < kProgressStep && progress->any) {
        return;
    }
    progress->shown = written;
    progress->any = true;
    fprintf(stderr, "\rreceived %llu bytes", static_cast<unsigned long long>(written));
    fflush(stderr);
}

// The size and SHA-256 (lower-case hex) of a file; false when it cannot be read.
bool Measure(const char* path, ULONGLONG& size, std::string& sha256) {
    std::unique_ptr<zeltak::hashing::HashAlgorithm> hash =
        zk_hash_internal::CreateHashAlgorithm(HASH_TYPE_SHA256);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kChunkSize]);
    if (hash == nullptr || buffer == nullptr) {
        return false;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    size = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.get(), static_cast<DWORD>(kChunkSize), &read, nullptr)) {
            ok = false;
            break;
        }
        if (read == 0) {
            break;
        }
        size += read;
        if (!hash->Update(buffer.get(), read)) {
            ok = false;
            break;
        }
    }
    CloseHandle(file);
    BYTE digest[kMaxHashDigestSize] = {};
    DWORD length = HashDigestSize(HASH_TYPE_SHA256);
    char hex[2 * kMaxHashDigestSize + 1];
    if (!ok || !hash->Finalize(digest, &length) ||
        BytesToHex(digest, length, hex, sizeof hex) == nullptr) {
        return false;
    }
    sha256 = hex;
    return true;
}

int RunDownload(int argc, char** argv) {
    const char* url = nullptr;
    const char* proxy = nullptr;
    const char* thumbprint = nullptr;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--proxy") == 0 || strcmp(argv[i], "--thumbprint") == 0) {
            if (i + 1 == argc) {
                return UsageError("an option needs a value");
            }
            (argv[i][2] == 'p' ? proxy : thumbprint) = argv[i + 1];
            ++i;
        } else if (strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return UsageError("unknown option");
        } else if (url == nullptr) {
            url = argv[i];
        } else {
            return UsageError("only one URL can be downloaded");
        }
    }
    if (url == nullptr) {
        return UsageError("URL is required");
    }

    // The launcher's lines go to the debugger, or with --verbose to standard error.
    InitOperatorLog(verbose);
    char folder[MAX_PATH] = {};
    char temp[MAX_PATH] = {};
    const DWORD expanded = ExpandEnvironmentStringsA("%temp%", temp, sizeof temp);
    if (expanded == 0 || expanded > sizeof temp ||
        ZkFormat(folder, sizeof folder, "%s\\ZkCheck-%lu", temp, GetCurrentProcessId()) >=
            static_cast<int>(sizeof folder)) {
        fprintf(stderr, "zkcheck download: cannot name a working folder under %%temp%%\n");
        CloseLauncherLog();
        return 1;
    }
    DWORD status = CreateDirWithACL(folder);
    char path[MAX_PATH] = {};
    if (status == ERROR_SUCCESS) {
        ZkFormat(path, sizeof path, "%s\\download.bin", folder);
        Progress progress;
        const bool terminal = ZK_ISATTY(ZK_FILENO(stderr)) != 0;
        SetDownloadProgress(terminal ? &ShowProgress : nullptr, &progress);
        status = DownloadFileFromUrl(url, path, 0, proxy, thumbprint);
        SetDownloadProgress(nullptr, nullptr);
        if (progress.any) {
            fprintf(stderr, "\rreceived %llu bytes\n",
                    static_cast<unsigned long long>(progress.written));
        }
    }
    const int exitStatus = ReportResult(status);
    ULONGLONG size = 0;
    std::string sha256;
    if (path[0] != '\0' && Measure(path, size, sha256)) {
        printf("bytes: %llu\nsha256: %s\n", static_cast<unsigned long long>(size), sha256.c_str());
    }
    // Nothing stays behind: the file, then the folder.
    if (path[0] != '\0') {
        DeleteFileA(path);
    }
    RemoveDirectoryTree(folder);
    CloseLauncherLog();
    return exitStatus;
}

const CommandRegistration kRegistration({"download", kUsage, RunDownload});

} // namespace

} // namespace zkcheck
