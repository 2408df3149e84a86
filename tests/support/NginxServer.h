// nginx on loopback ports for HTTPS tests: one server block per site, each with its own port,
// certificate and TLS protocols, all serving the same document root. Its access log records
// port, request line, status, user agent, Accept header and TLS protocol of every request.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "tests/support/TestPki.h"

namespace zktest {

struct NginxSite {
    std::string name;
    TestCertificate certificate;
    std::string protocols = "TLSv1.2 TLSv1.3";
};

class NginxServer : public ServerProcess {
public:
    // Under every site, /chunked/ is sent with chunked transfer encoding, and /truncated/ is
    // passed to `backendPort` (when not 0) without buffering.
    explicit NginxServer(const std::vector<NginxSite>& sites, int backendPort = 0);

    int Port(const std::string& site) const { return ports_.at(site); }
    // "https://localhost:<port><path>"
    std::string Url(const std::string& site, const std::string& path) const;
    std::filesystem::path DocumentRoot() const { return folder() / "html"; }
    std::string AccessLog() const { return ReadTextFile(folder() / "access.log"); }
    // The access log once it holds `text`: nginx writes a request's line just after its last
    // byte went out, so a client can be a moment ahead. Gives up after five seconds.
    std::string AccessLogHaving(const std::string& text) const;

private:
    void StartWithFreshPorts(const std::vector<NginxSite>& sites, int backendPort);
    std::map<std::string, int> ports_;
};

// A plain HTTP backend that answers every request with headers announcing `announced` bytes,
// sends `sent` of them and closes the connection. Runs on a thread until destroyed.
class TruncatingBackend {
public:
    TruncatingBackend(size_t announced, size_t sent);
    ~TruncatingBackend();
    TruncatingBackend(const TruncatingBackend&) = delete;
    TruncatingBackend& operator=(const TruncatingBackend&) = delete;
    int port() const { return port_; }

private:
    struct State;
    State* state_;
    int port_ = 0;
};

} // namespace zktest
