// The HTTPS servers the download tests talk to: a test root, one nginx site per certificate case
// (trusted, TLS 1.2 only, TLS 1.3 only, self-signed, another host's name, expired, wrong usage),
// a backend that cuts its body short, and the files they serve. Independent of any machine:
// tests trust the root with TrustTestRoot() on the machine they use.
#pragma once

#include <memory>
#include <string>

#include "tests/support/NginxServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestPki.h"

namespace zktest {

class HttpsSites {
public:
    HttpsSites();
    ~HttpsSites();

    // Adds the test root to the current machine's ROOT store.
    void TrustTestRoot() const;
    std::string Url(const std::string& site, const std::string& path) const {
        return nginx->Url(site, path);
    }

    std::unique_ptr<ServerProcess> pkiFolder; // holds the keys and certificates
    std::unique_ptr<TestPki> pki;
    TestCertificate trusted, selfSigned, otherHost, expired, wrongUsage;
    std::unique_ptr<TruncatingBackend> backend;
    std::unique_ptr<NginxServer> nginx;
    std::string smallBody;
    std::string largeBody;
    std::string chunkedBody; // what /chunked/pieces.txt sends, in several chunks
};

// Text of `size` pseudo-random bytes.
std::string PseudoRandomText(size_t size, unsigned seed);

} // namespace zktest
