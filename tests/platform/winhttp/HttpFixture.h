// A fresh machine whose ROOT store trusts a test root, an nginx with one site per certificate
// case, and a helper that runs one GET through the WinHTTP functions step by step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/HttpsSites.h"

namespace zktest {

struct FetchOptions {
    std::wstring path = L"/small.bin";
    DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    std::wstring namedProxy;
    DWORD securityFlags = 0;
    DWORD protocols = 0; // 0: leave the session's default
    bool secure = true;
    std::string host = "localhost";
};

struct FetchResult {
    DWORD failedStep = 0; // 0: every step worked; else the error of the first failing step
    std::string step;     // "send", "receive", "read", ...
    DWORD status = 0;
    std::string body;
    DWORD largestAvailable = 0;
    int rounds = 0;
    std::vector<unsigned char> serverCertificate; // DER, from WINHTTP_OPTION_SERVER_CERT_CONTEXT
};

FetchResult Fetch(int port, const FetchOptions& options);

// Closes a WinHTTP handle at scope exit.
struct HttpHandle {
    HINTERNET handle = nullptr;
    explicit HttpHandle(HINTERNET h) : handle(h) {}
    ~HttpHandle() {
        if (handle != nullptr)
            WinHttpCloseHandle(handle);
    }
    HttpHandle(const HttpHandle&) = delete;
    HttpHandle& operator=(const HttpHandle&) = delete;
};

class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sites = std::make_unique<HttpsSites>();
        sites->TrustTestRoot();
        nginx = sites->nginx.get();
        pki = sites->pki.get();
        trusted = sites->trusted;
        smallBody = sites->smallBody;
        largeBody = sites->largeBody;
    }

    FreshMachine machine;
    std::unique_ptr<HttpsSites> sites;
    NginxServer* nginx = nullptr;
    TestPki* pki = nullptr;
    TestCertificate trusted;
    std::string smallBody;
    std::string largeBody;
};

} // namespace zktest
