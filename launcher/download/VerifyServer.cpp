// Pinning: the SHA-256 hash of the certificate the server presented, compared with the
// thumbprint the management side supplied.
#include "launcher/download/Download.h"

#include <cstdlib>
#include <cstring>

#include <wincrypt.h>

#include "launcher/log/LauncherLog.h"

namespace {
int FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Compares all of `expected` with the start of `given`, ASCII letters folded to lower case;
// the difference of the first unequal characters, or 0. Characters of `given` past the length
// of `expected` are not looked at.
int _CompareThumbprint(const char* expected, const char* given) {
    for (size_t i = 0; expected[i] != '\0'; ++i) {
        const int difference = FoldAscii(static_cast<unsigned char>(expected[i])) -
                               FoldAscii(static_cast<unsigned char>(given[i]));
        if (difference != 0) {
            return difference;
        }
    }
    return 0;
}

constexpr DWORD kHexFlags = CRYPT_STRING_HEXRAW | CRYPT_STRING_NOCRLF;

// CryptBinaryToStringA as hex without line breaks (no `text` asks for the length only); a
// failure is logged.
bool BinaryToHex(const BYTE* bytes, DWORD size, char* text, DWORD* length) {
    if (CryptBinaryToStringA(bytes, size, kHexFlags, text, length)) {
        return true;
    }
    LogWrite(GetLauncherLog(), ERROR,
             "ERROR: GetCryptBinaryToString : CryptBinaryToStringA: Get length, ns = 0x%08x\n",
             GetLastError());
    return false;
}

// The certificate's SHA-256 hash (no `hash` asks for the size only); a failure is logged.
bool CertificateHash(PCCERT_CONTEXT certificate, BYTE* hash, DWORD* size) {
    if (CertGetCertificateContextProperty(certificate, CERT_SHA256_HASH_PROP_ID, hash, size)) {
        return true;
    }
    LogWrite(GetLauncherLog(), ERROR,
             "ERROR: VerifyServer : CertGetCertificateContextProperty failed to get size., "
             "ns = 0x%08x\n",
             GetLastError());
    return false;
}
} // namespace

char* GetCryptBinaryToString(const BYTE* bytes, DWORD size) {
    DWORD length = 0;
    if (!BinaryToHex(bytes, size, nullptr, &length)) {
        return nullptr;
    }
    char* text = static_cast<char*>(std::calloc(length, 1));
    if (text == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: GetCryptBinaryToString : Memory allocation failed., ns = 0x%08x\n",
                 ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!BinaryToHex(bytes, size, text, &length)) {
        std::free(text);
        return nullptr;
    }
    return text;
}

bool VerifyServer(HINTERNET request, const char* thumbprint) {
    if (thumbprint == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: VerifyServer : Certificate thumbprint input NULL.\n");
        return false;
    }
    bool matches = false;
    PCCERT_CONTEXT certificate = nullptr;
    BYTE* hash = nullptr;
    char* text = nullptr;
    DWORD size = sizeof certificate;
    DWORD hashSize = 0;
    do {
        if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size)) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: VerifyServer : WinHttpQueryOption failed, ns = 0x%08x\n",
                     GetLastError());
            certificate = nullptr;
            break;
        }
        if (!CertificateHash(certificate, nullptr, &hashSize)) {
            break;
        }
        hash = static_cast<BYTE*>(std::calloc(hashSize, 1));
        if (hash == nullptr) {
            break;
        }
        if (!CertificateHash(certificate, hash, &hashSize)) {
            break;
        }
        text = GetCryptBinaryToString(hash, hashSize);
        if (text == nullptr) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: VerifyServer : GetCryptBinaryToString failed, ns = 0x%08x\n",
                     GetLastError());
            break;
        }
        const int difference = _CompareThumbprint(text, thumbprint);
        if (difference != 0) {
            LogWrite(GetLauncherLog(), ERROR,
                     "ERROR: VerifyServer : Failed to verify server thumbprint. Error %d\n",
                     difference);
            break;
        }
        matches = true;
    } while (false);

    std::free(text);
    std::free(hash);
    if (certificate != nullptr) {
        CertFreeCertificateContext(certificate);
    }
    return matches;
}
