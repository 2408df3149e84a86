// zkmachine certs: the machine's system certificate stores, through the same CryptoAPI store
// functions the programs on the machine use.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <windows.h>
#include <wincrypt.h>

#include "tools/zkmachine/Command.h"

namespace zkmachine {

namespace {

constexpr const char* kStores[] = {"ROOT", "CA", "MY", "TrustedPublisher", "Disallowed"};

bool CanonicalStore(const std::string& given, std::string& out) {
    for (const char* store : kStores) {
        if (strcasecmp(store, given.c_str()) == 0) {
            out = store;
            return true;
        }
    }
    return false;
}

std::string Hex(const unsigned char* bytes, size_t size, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string Property(PCCERT_CONTEXT context, DWORD id, bool upper) {
    unsigned char hash[64];
    DWORD size = sizeof hash;
    if (!CertGetCertificateContextProperty(context, id, hash, &size))
        return "?";
    return Hex(hash, size, upper);
}

std::string SubjectOf(PCCERT_CONTEXT context) {
    const unsigned char* p = context->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(context->cbCertEncoded));
    if (x509 == nullptr)
        return "?";
    char text[512] = {};
    X509_NAME_oneline(X509_get_subject_name(x509), text, sizeof text);
    X509_free(x509);
    return text;
}

// PEM (the first certificate in the file) or DER; false when the file holds neither.
bool ReadCertificate(const std::string& file, std::vector<unsigned char>& der, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot read " + file;
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
        BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (x509 == nullptr) {
            why = file + " holds a damaged PEM certificate";
            return false;
        }
        unsigned char* out = nullptr;
        const int size = i2d_X509(x509, &out);
        X509_free(x509);
        der.assign(out, out + size);
        OPENSSL_free(out);
        return true;
    }
    der.assign(bytes.begin(), bytes.end());
    return true;
}

HCERTSTORE OpenStore(const std::string& name, bool readOnly) {
    return CertOpenStore(
        CERT_STORE_PROV_SYSTEM_A, 0, 0,
        CERT_SYSTEM_STORE_LOCAL_MACHINE | (readOnly ? CERT_STORE_READONLY_FLAG : 0), name.c_str());
}

std::string ErrorText(DWORD error) {
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08lx", static_cast<unsigned long>(error));
    return text;
}

int Add(const std::string& store, const std::string& file) {
    std::vector<unsigned char> der;
    std::string why;
    if (!ReadCertificate(file, der, why))
        return Fail(why);
    HCERTSTORE handle = OpenStore(store, false);
    if (handle == nullptr)
        return Fail("cannot open the store " + store + ": " + ErrorText(GetLastError()));
    PCCERT_CONTEXT context = nullptr;
    const BOOL added = CertAddEncodedCertificateToStore(handle, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_USE_EXISTING, &context);
    const DWORD error = GetLastError();
    int status = 0;
    if (!added) {
        status = Fail(file + " is not a certificate (" + ErrorText(error) + ")");
    } else {
        std::printf("%s %s\n", Property(context, CERT_SHA1_HASH_PROP_ID, true).c_str(),
                    SubjectOf(context).c_str());
        CertFreeCertificateContext(context);
    }
    CertCloseStore(handle, 0);
    return status;
}

int List(const std::string& store) {
    HCERTSTORE handle = OpenStore(store, true);
    if (handle == nullptr)
        return Fail("cannot open the store " + store + ": " + ErrorText(GetLastError()));
    for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(handle, nullptr); context != nullptr;
         context = CertEnumCertificatesInStore(handle, context)) {
        std::printf("%s sha256:%s %s\n", Property(context, CERT_SHA1_HASH_PROP_ID, true).c_str(),
                    Property(context, CERT_SHA256_HASH_PROP_ID, false).c_str(),
                    SubjectOf(context).c_str());
    }
    CertCloseStore(handle, 0);
    return 0;
}

bool ParseThumbprint(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() != 40)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        out.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

int Remove(const std::string& store, const std::string& thumbprint) {
    std::vector<unsigned char> sha1;
    if (!ParseThumbprint(thumbprint, sha1))
        return Fail("'" + thumbprint + "' is not a SHA-1 thumbprint (40 hex digits)");
    HCERTSTORE handle = OpenStore(store, false);
    if (handle == nullptr)
        return Fail("cannot open the store " + store + ": " + ErrorText(GetLastError()));
    CRYPT_HASH_BLOB wanted = {static_cast<DWORD>(sha1.size()), sha1.data()};
    PCCERT_CONTEXT context = CertFindCertificateInStore(handle, X509_ASN_ENCODING, 0,
                                                        CERT_FIND_SHA1_HASH, &wanted, nullptr);
    int status = 0;
    if (context == nullptr) {
        status = Fail("no certificate " + thumbprint + " in " + store);
    } else if (!CertDeleteCertificateFromStore(context)) {
        status = Fail("cannot remove " + thumbprint + ": " + ErrorText(GetLastError()));
    }
    CertCloseStore(handle, 0);
    return status;
}

int RunCerts(const Arguments& args) {
    if (args.size() < 2)
        return Fail(
            "usage: certs add STORE FILE | certs list STORE | certs remove STORE THUMBPRINT");
    std::string store;
    if (!CanonicalStore(args[1], store))
        return Fail("unknown store '" + args[1] + "' (ROOT, CA, MY, TrustedPublisher, Disallowed)");
    if (args[0] == "add" && args.size() == 3)
        return Add(store, args[2]);
    if (args[0] == "list" && args.size() == 2)
        return List(store);
    if (args[0] == "remove" && args.size() == 3)
        return Remove(store, args[2]);
    return Fail("usage: certs add STORE FILE | certs list STORE | certs remove STORE THUMBPRINT");
}

const CommandRegistration registration({
    "certs",
    "certs add STORE FILE        adds a PEM or DER certificate to a machine store (ROOT, CA, ...)\n"
    "certs list STORE            one line per certificate: SHA-1, SHA-256 and subject\n"
    "certs remove STORE SHA1     removes the certificate with that SHA-1 thumbprint",
    RunCerts,
});

} // namespace

} // namespace zkmachine
