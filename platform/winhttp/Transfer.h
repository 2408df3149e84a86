// One request's transfer on libcurl's multi interface. WinHTTP's separate steps drive the same
// transfer a little further each: Start until the connection (with its TLS handshake) stands,
// WaitForHeaders until the final response's headers are in, WaitForData until body bytes are
// buffered. The body passes through a buffer of at most kBodyCap bytes: when it is full the
// transfer is paused until the reader drains it, so memory stays bounded whatever the body's
// size.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <openssl/x509.h>

#include <windows.h>

namespace zk::winhttp {

struct TransferSettings {
    std::string url;
    std::string verb;
    std::string proxyUrl; // "" for a direct connection
    std::string userAgent;
    bool hasUserAgent = false;
    std::vector<std::string> headers; // "Name: value"
    std::vector<uint8_t> body;
    bool http10 = false;
    bool secure = false;
    std::string host; // for the certificate's name check
    DWORD securityFlags = 0;
    DWORD secureProtocols = 0;
    int connectTimeoutMs = 0;
    int receiveTimeoutMs = 0;
};

struct ResponseHeaders {
    DWORD statusCode = 0;
    std::string version;    // "HTTP/1.1"
    std::string statusText; // "OK"
    std::vector<std::pair<std::string, std::string>> fields;
    std::string raw; // the header block, lines ending in CRLF, with the blank line
};

class Transfer {
public:
    static constexpr size_t kBodyCap = 256 * 1024;

    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // 0 or a WinHTTP error.
    DWORD Start(const TransferSettings& settings);
    DWORD WaitForHeaders();
    // Blocks until body bytes are buffered or the body has ended; `available` is at most kBodyCap.
    DWORD WaitForData(DWORD& available);
    DWORD Read(void* buffer, DWORD size, DWORD& read);

    const ResponseHeaders& headers() const { return headers_; }
    // The leaf certificate of the last TLS handshake, or null.
    X509* serverCertificate() const { return serverCertificate_; }

    // Called from OpenSSL during the handshake.
    int VerifyServerChain(X509_STORE_CTX* context);

private:
    template <typename Ready> DWORD Drive(Ready ready, int timeoutMs);
    DWORD FinalError() const;
    void Resume();
    size_t OnHeader(const char* data, size_t size);
    size_t OnBody(const char* data, size_t size);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static int PrerequestCallback(void* self, char*, char*, int, int);
    static CURLcode SslContextCallback(CURL*, void* sslContext, void* self);

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    TransferSettings settings_;
    std::vector<std::vector<uint8_t>> roots_;         // the machine's ROOT store, DER
    std::vector<std::vector<uint8_t>> intermediates_; // and its CA store

    bool connected_ = false;
    bool headersComplete_ = false;
    bool followingRedirect_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    bool certificateRejected_ = false;
    bool timedOut_ = false;
    ResponseHeaders headers_;
    bool startNewHeaders_ = true;

    std::vector<uint8_t> body_;
    size_t bodyRead_ = 0;
    bool paused_ = false;
    std::chrono::steady_clock::time_point lastProgress_;
    X509* serverCertificate_ = nullptr;
};

// The WinHTTP error for a libcurl result.
DWORD WinHttpErrorFor(CURLcode code);

} // namespace zk::winhttp
