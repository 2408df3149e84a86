#include "platform/winhttp/Transfer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <arpa/inet.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <wincrypt.h>
#include <winhttp.h>

#include "platform/crypt32/SystemStore.h"

namespace zk::winhttp {

namespace {
constexpr long kCurlBufferSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

bool IsIpLiteral(const std::string& host) {
    unsigned char scratch[16];
    return inet_pton(AF_INET, host.c_str(), scratch) == 1 ||
           inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

bool UnknownAuthority(int error) {
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

// Keeps the checks that the request's security flags do not switch off. The validity dates
// are never switched off.
int FilterVerifyError(int ok, X509_STORE_CTX* context) {
    if (ok)
        return 1;
    const auto* flags = static_cast<const DWORD*>(X509_STORE_CTX_get_app_data(context));
    const int error = X509_STORE_CTX_get_error(context);
    if (UnknownAuthority(error) && (*flags & SECURITY_FLAG_IGNORE_UNKNOWN_CA))
        return 1;
    if ((error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH) &&
        (*flags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID))
        return 1;
    if (error == X509_V_ERR_INVALID_PURPOSE && (*flags & SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE))
        return 1;
    return 0;
}

void AddCertificates(const std::vector<std::vector<uint8_t>>& ders, X509_STORE* store,
                     STACK_OF(X509) * stack) {
    for (const std::vector<uint8_t>& der : ders) {
        const unsigned char* p = der.data();
        X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (certificate == nullptr)
            continue;
        if (store != nullptr)
            X509_STORE_add_cert(store, certificate);
        if (stack != nullptr && sk_X509_push(stack, certificate) > 0)
            continue;
        X509_free(certificate);
    }
}

std::vector<std::vector<uint8_t>> SystemStoreDer(const char* name) {
    std::vector<crypt32::StoredCertificate> stored;
    crypt32::ReadSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, name, false, stored);
    std::vector<std::vector<uint8_t>> out;
    for (crypt32::StoredCertificate& certificate : stored)
        out.push_back(std::move(certificate.der));
    return out;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}
} // namespace

DWORD WinHttpErrorFor(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_WINHTTP_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
        return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PROXY:
        return ERROR_WINHTTP_CONNECTION_ERROR;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_URL_MALFORMAT:
        return ERROR_WINHTTP_INVALID_URL;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

Transfer::Transfer() = default;

Transfer::~Transfer() {
    if (multi_ != nullptr && easy_ != nullptr)
        curl_multi_remove_handle(multi_, easy_);
    if (easy_ != nullptr)
        curl_easy_cleanup(easy_);
    if (multi_ != nullptr)
        curl_multi_cleanup(multi_);
    curl_slist_free_all(headerList_);
    X509_free(serverCertificate_);
}

DWORD Transfer::Start(const TransferSettings& settings) {
    settings_ = settings;
    const bool tls12 = (settings.secureProtocols & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2) != 0;
    const bool tls13 = (settings.secureProtocols & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3) != 0;
    // TLS 1.0 and 1.1 are never offered: without 1.2 or 1.3 no handshake can succeed.
    if (settings.secure && !tls12 && !tls13)
        return ERROR_WINHTTP_SECURE_FAILURE;
    if (settings.secure) {
        roots_ = SystemStoreDer("ROOT");
        intermediates_ = SystemStoreDer("CA");
    }

    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (multi_ == nullptr || easy_ == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;

    CURL* e = easy_;
    curl_easy_setopt(e, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The proxy is always chosen here: an empty one means a direct connection, and the host's
    // http_proxy, https_proxy, ALL_PROXY and NO_PROXY are never consulted.
    curl_easy_setopt(e, CURLOPT_PROXY, settings.proxyUrl.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     settings.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (settings.verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (settings.verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, settings.verb.c_str());
        if (!settings.body.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(settings.body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, settings.body.data());
        }
    }
    if (settings.hasUserAgent)
        curl_easy_setopt(e, CURLOPT_USERAGENT, settings.userAgent.c_str());
    for (const std::string& header : settings.headers)
        headerList_ = curl_slist_append(headerList_, header.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);

    if (settings.secure) {
        const long minimum = tls12 ? CURL_SSLVERSION_TLSv1_2 : CURL_SSLVERSION_TLSv1_3;
        const long maximum = tls13 ? CURL_SSLVERSION_MAX_TLSv1_3 : CURL_SSLVERSION_MAX_TLSv1_2;
        curl_easy_setopt(e, CURLOPT_SSLVERSION, minimum | maximum);
        // libcurl's own checks are off: the certificate is judged in VerifyServerChain against
        // the machine's stores, with the request's security flags.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::SslContextCallback);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
        // Every handshake presents its certificate: no resumed sessions.
        curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     settings.connectTimeoutMs > 0 ? static_cast<long>(settings.connectTimeoutMs)
                                                   : static_cast<long>(INT_MAX));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kCurlBufferSize);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::PrerequestCallback);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    if (curl_multi_add_handle(multi_, e) != CURLM_OK)
        return ERROR_WINHTTP_INTERNAL_ERROR;
    return Drive([this] { return connected_; }, 0);
}

DWORD Transfer::WaitForHeaders() {
    DWORD error = Drive([this] { return headersComplete_; }, settings_.receiveTimeoutMs);
    if (error == ERROR_SUCCESS && !headersComplete_)
        error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return error;
}

DWORD Transfer::WaitForData(DWORD& available) {
    available = 0;
    if (body_.size() == bodyRead_)
        Resume();
    DWORD error = Drive([this] { return body_.size() > bodyRead_; }, settings_.receiveTimeoutMs);
    if (error != ERROR_SUCCESS)
        return error;
    available = static_cast<DWORD>(std::min(body_.size() - bodyRead_, kBodyCap));
    return ERROR_SUCCESS;
}

DWORD Transfer::Read(void* buffer, DWORD size, DWORD& read) {
    read = 0;
    if (size == 0)
        return ERROR_SUCCESS;
    DWORD available = 0;
    DWORD error = WaitForData(available);
    if (error != ERROR_SUCCESS)
        return error;
    const size_t count = std::min<size_t>(size, available);
    std::memcpy(buffer, body_.data() + bodyRead_, count);
    bodyRead_ += count;
    read = static_cast<DWORD>(count);
    return ERROR_SUCCESS;
}

template <typename Ready> DWORD Transfer::Drive(Ready ready, int timeoutMs) {
    // The receive limit counts from when the caller starts waiting, not from its last read.
    lastProgress_ = Clock::now();
    for (;;) {
        if (ready())
            return ERROR_SUCCESS;
        if (done_)
            return FinalError();
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK)
            return ERROR_WINHTTP_INTERNAL_ERROR;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = message->data.result;
            }
        }
        if (ready() || done_)
            continue;
        int waitMs = 1000;
        if (timeoutMs > 0) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress_)
                    .count();
            if (idle >= timeoutMs) {
                // A timed-out transfer is over: later calls report the same error.
                done_ = true;
                result_ = CURLE_OPERATION_TIMEDOUT;
                return ERROR_WINHTTP_TIMEOUT;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, timeoutMs - idle));
        }
        curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
}

DWORD Transfer::FinalError() const {
    if (certificateRejected_)
        return ERROR_WINHTTP_SECURE_FAILURE;
    return WinHttpErrorFor(result_);
}

void Transfer::Resume() {
    if (!paused_)
        return;
    paused_ = false;
    // libcurl may hand over the held-back piece right here, and pause again.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
}

size_t Transfer::OnHeader(const char* data, size_t size) {
    lastProgress_ = Clock::now();
    const std::string line(data, size);
    if (startNewHeaders_) {
        if (line.rfind("HTTP/", 0) != 0)
            return size; // not a status line: libcurl fails the transfer itself
        headers_ = ResponseHeaders{};
        startNewHeaders_ = false;
        headers_.raw = line;
        const std::string status = Trim(line);
        const size_t first = status.find(' ');
        headers_.version = status.substr(0, first);
        if (first != std::string::npos) {
            const size_t second = status.find(' ', first + 1);
            headers_.statusCode = static_cast<DWORD>(
                std::strtoul(status.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
            if (second != std::string::npos)
                headers_.statusText = status.substr(second + 1);
        }
        return size;
    }
    headers_.raw += line;
    if (line == "\r\n" || line == "\n") {
        // An interim (1xx) response is followed by the real one.
        if (headers_.statusCode >= 100 && headers_.statusCode < 200)
            startNewHeaders_ = true;
        else
            headersComplete_ = true;
        return size;
    }
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
        headers_.fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    return size;
}

size_t Transfer::OnBody(const char* data, size_t size) {
    lastProgress_ = Clock::now();
    const size_t buffered = body_.size() - bodyRead_;
    // An empty buffer always takes the piece (libcurl's pieces are smaller than the cap), so
    // the transfer always makes progress.
    if (buffered > 0 && buffered + size > kBodyCap) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (bodyRead_ > 0) {
        body_.erase(body_.begin(), body_.begin() + static_cast<long>(bodyRead_));
        bodyRead_ = 0;
    }
    body_.insert(body_.end(), data, data + size);
    return size;
}

size_t Transfer::HeaderCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnHeader(data, size * count);
}

size_t Transfer::WriteCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnBody(data, size * count);
}

int Transfer::PrerequestCallback(void* self, char*, char*, int, int) {
    static_cast<Transfer*>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
}

namespace {
int VerifyTrampoline(X509_STORE_CTX* context, void* self) {
    return static_cast<Transfer*>(self)->VerifyServerChain(context);
}
} // namespace

CURLcode Transfer::SslContextCallback(CURL*, void* sslContext, void* self) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // Peer verification must be on for OpenSSL to act on the verdict of the callback.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, &VerifyTrampoline, self);
    return CURLE_OK;
}

int Transfer::VerifyServerChain(X509_STORE_CTX* handshake) {
    X509* leaf = X509_STORE_CTX_get0_cert(handshake);
    if (leaf == nullptr) {
        certificateRejected_ = true;
        return 0;
    }
    X509_up_ref(leaf);
    X509_free(serverCertificate_);
    serverCertificate_ = leaf;

    X509_STORE* trust = X509_STORE_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    int ok = 0;
    if (trust != nullptr && untrusted != nullptr && context != nullptr) {
        AddCertificates(roots_, trust, nullptr);
        AddCertificates(intermediates_, nullptr, untrusted);
        STACK_OF(X509)* presented = X509_STORE_CTX_get0_untrusted(handshake);
        for (int i = 0; presented != nullptr && i < sk_X509_num(presented); ++i) {
            X509* certificate = sk_X509_value(presented, i);
            if (sk_X509_push(untrusted, certificate) > 0)
                X509_up_ref(certificate);
        }
        if (X509_STORE_CTX_init(context, trust, leaf, untrusted) == 1) {
            X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
            X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
            std::string host = settings_.host;
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            if (IsIpLiteral(host))
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
            X509_STORE_CTX_set_app_data(context, &settings_.securityFlags);
            X509_STORE_CTX_set_verify_cb(context, &FilterVerifyError);
            ok = X509_verify_cert(context) == 1 ? 1 : 0;
        }
    }
    X509_STORE_CTX_free(context);
    sk_X509_pop_free(untrusted, X509_free);
    X509_STORE_free(trust);
    if (!ok)
        certificateRejected_ = true;
    return ok;
}

} // namespace zk::winhttp
