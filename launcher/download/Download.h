// HTTPS download into the launcher's download directory, with the server certificate optionally
// pinned to its SHA-256 thumbprint.
#pragma once

#include <windows.h>
#include <winhttp.h>

// DownloadFileFromUrl options.
constexpr DWORD kDownloadKeepSystemProxy = 0x04; // ignore `proxy`
constexpr DWORD kDownloadAllowPlainHttp = 0x80;  // fetch an http URL without TLS

// Fetches `url` into the download directory followed by `fileName`, whose full path goes to
// `outPath` (at most *outPathSize bytes). 0 or a Windows/WinHTTP error.
DWORD DownloadFile(const char* url, const char* proxy, const char* thumbprint, const char* fileName,
                   char* outPath, const DWORD* outPathSize);

// One GET of `url` streamed into the new file `filePath`.
DWORD DownloadFileFromUrl(const char* url, const char* filePath, DWORD options, const char* proxy,
                          const char* thumbprint);

// Whether this system's WinHTTP accepts the TLS 1.3 protocol flag.
bool IsTLS_1_3_Supported();

// Whether the certificate the server presented on `request` has `thumbprint` (SHA-256, hex,
// either case) as its hash.
bool VerifyServer(HINTERNET request, const char* thumbprint);

// The lower-case hex text of `bytes`, allocated with malloc, or null.
char* GetCryptBinaryToString(const BYTE* bytes, DWORD size);

// Progress of the body being written, for tools that show it: called after each piece with the
// bytes written so far. The launcher sets none.
using DownloadProgress = void (*)(ULONGLONG written, void* context);
void SetDownloadProgress(DownloadProgress callback, void* context);
