#include "tests/support/TestPki.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <windows.h>
#include <wincrypt.h>

namespace zktest {

namespace {
std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string DigestHex(const EVP_MD* md, const std::vector<unsigned char>& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der.data(), der.size(), digest, &size, md, nullptr);
    return Hex(digest, size);
}

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr)
        throw std::runtime_error("cannot make a test key");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr)
        throw std::runtime_error("cannot make extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void WritePem(const std::string& path, X509* first, X509* second, EVP_PKEY* key,
              const std::string& keyPath) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + path);
    PEM_write_X509(out, first);
    if (second != nullptr)
        PEM_write_X509(out, second);
    std::fclose(out);
    FILE* keyOut = std::fopen(keyPath.c_str(), "w");
    if (keyOut == nullptr)
        throw std::runtime_error("cannot write " + keyPath);
    PEM_write_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(keyOut);
}

std::vector<unsigned char> DerOf(X509* certificate) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    std::vector<unsigned char> out(der, der + size);
    OPENSSL_free(der);
    return out;
}

X509* NewCertificate(const std::string& commonName, EVP_PKEY* key, long notBeforeDays,
                     long notAfterDays, long serial) {
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_time_adj_ex(X509_getm_notBefore(certificate), static_cast<int>(notBeforeDays), 0, nullptr);
    X509_time_adj_ex(X509_getm_notAfter(certificate), static_cast<int>(notAfterDays), 0, nullptr);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("ZkLauncher tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return certificate;
}
} // namespace

std::string TestCertificate::Sha256Hex() const {
    return DigestHex(EVP_sha256(), der);
}
std::string TestCertificate::Sha1Hex() const {
    return DigestHex(EVP_sha1(), der);
}

struct TestPki::Keys {
    ~Keys() {
        X509_free(rootCertificate);
        EVP_PKEY_free(rootKey);
    }
    EVP_PKEY* rootKey = nullptr;
    X509* rootCertificate = nullptr;
    long nextSerial = 2;
};

TestPki::TestPki(const std::filesystem::path& folder) : folder_(folder), keys_(new Keys) {
    keys_->rootKey = NewKey();
    X509* root = NewCertificate("ZkLauncher Test Root", keys_->rootKey, -1, 3650, 1);
    X509_set_issuer_name(root, X509_get_subject_name(root));
    AddExtension(root, root, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(root, root, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(root, root, NID_subject_key_identifier, "hash");
    X509_sign(root, keys_->rootKey, EVP_sha256());
    keys_->rootCertificate = root;
    root_.der = DerOf(root);
    root_.certificatePath = (folder_ / "root.pem").string();
    root_.keyPath = (folder_ / "root.key").string();
    WritePem(root_.certificatePath, root, nullptr, keys_->rootKey, root_.keyPath);
}

TestPki::~TestPki() = default;

TestCertificate TestPki::Issue(const ServerCertificateSpec& spec) {
    EVP_PKEY* key = NewKey();
    X509* certificate =
        NewCertificate(spec.dnsNames.empty() ? spec.name : spec.dnsNames.front(), key,
                       spec.notBeforeDays, spec.notAfterDays, keys_->nextSerial++);
    X509* issuer = spec.selfSigned ? certificate : keys_->rootCertificate;
    EVP_PKEY* signer = spec.selfSigned ? key : keys_->rootKey;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    std::string names;
    for (const std::string& dns : spec.dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    if (!names.empty())
        AddExtension(certificate, issuer, NID_subject_alt_name, names);
    AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate, issuer, NID_ext_key_usage,
                 spec.serverAuth ? "serverAuth" : "clientAuth");
    X509_sign(certificate, signer, EVP_sha256());

    TestCertificate out;
    out.der = DerOf(certificate);
    out.certificatePath = (folder_ / (spec.name + ".pem")).string();
    out.keyPath = (folder_ / (spec.name + ".key")).string();
    WritePem(out.certificatePath, certificate, spec.selfSigned ? nullptr : keys_->rootCertificate,
             key, out.keyPath);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return out;
}

void AddToMachineStore(const char* store, const std::vector<unsigned char>& der) {
    HCERTSTORE handle =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, store);
    if (handle == nullptr)
        throw std::runtime_error(std::string("cannot open the machine's store ") + store);
    const BOOL added = CertAddEncodedCertificateToStore(handle, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(handle, 0);
    if (!added)
        throw std::runtime_error(std::string("cannot add a certificate to ") + store);
}

} // namespace zktest
