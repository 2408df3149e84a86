// Certificates made at test time with OpenSSL: a test root and server certificates it issues
// (or that sign themselves), written as PEM files for nginx and available as DER for the stores.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zktest {

struct TestCertificate {
    std::vector<unsigned char> der;
    std::string certificatePath;   // PEM: the certificate, then its issuer unless self-signed
    std::string keyPath;           // PEM private key
    std::string Sha256Hex() const; // lowercase
    std::string Sha1Hex() const;
};

struct ServerCertificateSpec {
    std::string name;                                  // file names in the folder
    std::vector<std::string> dnsNames = {"localhost"}; // subject alternative names
    bool selfSigned = false;
    long notBeforeDays = -1; // relative to now
    long notAfterDays = 30;
    bool serverAuth = true; // extended key usage: serverAuth, else clientAuth only
};

class TestPki {
public:
    // Makes the root in `folder` (which must exist).
    explicit TestPki(const std::filesystem::path& folder);
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const TestCertificate& root() const { return root_; }
    TestCertificate Issue(const ServerCertificateSpec& spec);

private:
    struct Keys;
    std::filesystem::path folder_;
    std::unique_ptr<Keys> keys_;
    TestCertificate root_;
};

// Adds a DER certificate to a system store of the current machine (ROOT, CA, ...).
void AddToMachineStore(const char* store, const std::vector<unsigned char>& der);

} // namespace zktest
