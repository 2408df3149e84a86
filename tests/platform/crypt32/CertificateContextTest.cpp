// Certificate contexts: the decoded CERT_INFO, references and properties.
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <windows.h>
#include <wincrypt.h>

#include "tests/support/FreshMachine.h"
#include "tests/support/TestPki.h"

namespace zktest {
namespace {

class CertificateContext : public MachineTest {
protected:
    void SetUp() override {
        pki = std::make_unique<TestPki>(machine.root().parent_path());
        leaf = pki->Issue({"leaf", {"localhost", "www.example"}});
    }
    std::unique_ptr<TestPki> pki;
    TestCertificate leaf;
};

std::vector<unsigned char> Blob(const CRYPT_INTEGER_BLOB& blob) {
    return {blob.pbData, blob.pbData + blob.cbData};
}

int64_t UnixTime(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

TEST_F(CertificateContext, DecodedInfoMatchesTheCertificate) {
    PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, leaf.der.data(),
                                                          static_cast<DWORD>(leaf.der.size()));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->dwCertEncodingType, static_cast<DWORD>(X509_ASN_ENCODING));
    ASSERT_EQ(context->cbCertEncoded, leaf.der.size());
    EXPECT_EQ(std::memcmp(context->pbCertEncoded, leaf.der.data(), leaf.der.size()), 0);
    EXPECT_NE(context->hCertStore, nullptr);

    const unsigned char* p = leaf.der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(leaf.der.size()));
    ASSERT_NE(x509, nullptr);
    const CERT_INFO& info = *context->pCertInfo;
    EXPECT_EQ(info.dwVersion, static_cast<DWORD>(CERT_V3));
    // Serial number 2 (the first one the test root issues), little-endian.
    EXPECT_EQ(Blob(info.SerialNumber), (std::vector<unsigned char>{2}));
    EXPECT_STREQ(info.SignatureAlgorithm.pszObjId, "1.2.840.10045.4.3.2");
    EXPECT_EQ(info.SignatureAlgorithm.Parameters.cbData, 0u);
    unsigned char* name = nullptr;
    int nameSize = i2d_X509_NAME(X509_get_issuer_name(x509), &name);
    EXPECT_EQ(Blob(info.Issuer), std::vector<unsigned char>(name, name + nameSize));
    OPENSSL_free(name);
    name = nullptr;
    nameSize = i2d_X509_NAME(X509_get_subject_name(x509), &name);
    EXPECT_EQ(Blob(info.Subject), std::vector<unsigned char>(name, name + nameSize));
    OPENSSL_free(name);
    EXPECT_STREQ(info.SubjectPublicKeyInfo.Algorithm.pszObjId, "1.2.840.10045.2.1");
    EXPECT_EQ(info.SubjectPublicKeyInfo.PublicKey.cbData, 65u); // uncompressed P-256 point
    EXPECT_EQ(info.SubjectPublicKeyInfo.PublicKey.pbData[0], 0x04);
    EXPECT_EQ(info.IssuerUniqueId.cbData, 0u);

    const int64_t now = std::time(nullptr);
    EXPECT_NEAR(static_cast<double>(UnixTime(info.NotBefore)), static_cast<double>(now - 86400),
                120.0);
    EXPECT_NEAR(static_cast<double>(UnixTime(info.NotAfter)), static_cast<double>(now + 30 * 86400),
                120.0);

    ASSERT_EQ(info.cExtension, 3u);
    EXPECT_STREQ(info.rgExtension[0].pszObjId, "2.5.29.17");
    EXPECT_FALSE(info.rgExtension[0].fCritical);
    EXPECT_STREQ(info.rgExtension[1].pszObjId, "2.5.29.19");
    EXPECT_TRUE(info.rgExtension[1].fCritical);
    EXPECT_STREQ(info.rgExtension[2].pszObjId, "2.5.29.37");
    // basicConstraints CA:FALSE is an empty SEQUENCE.
    EXPECT_EQ(Blob(info.rgExtension[1].Value), (std::vector<unsigned char>{0x30, 0x00}));
    X509_free(x509);
    EXPECT_TRUE(CertFreeCertificateContext(context));
}

TEST_F(CertificateContext, BytesThatAreNotACertificateAreRefused) {
    struct Case {
        std::vector<unsigned char> bytes;
        DWORD error;
    };
    std::vector<unsigned char> cut(leaf.der.begin(), leaf.der.begin() + 40);
    const Case cases[] = {
        {{}, static_cast<DWORD>(CRYPT_E_ASN1_EOD)},
        {{0x04, 0x02, 0x00, 0x00}, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
        {cut, static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING,
                                               c.bytes.empty() ? nullptr : c.bytes.data(),
                                               static_cast<DWORD>(c.bytes.size())),
                  nullptr);
        EXPECT_EQ(GetLastError(), c.error) << c.bytes.size();
    }
}

TEST_F(CertificateContext, HashPropertiesUseTheTwoCallProtocol) {
    PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, leaf.der.data(),
                                                          static_cast<DWORD>(leaf.der.size()));
    ASSERT_NE(context, nullptr);
    struct Case {
        DWORD id;
        const EVP_MD* md;
    };
    const Case cases[] = {{CERT_SHA256_HASH_PROP_ID, EVP_sha256()},
                          {CERT_SHA1_HASH_PROP_ID, EVP_sha1()},
                          {CERT_MD5_HASH_PROP_ID, EVP_md5()}};
    for (const Case& c : cases) {
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedSize = 0;
        EVP_Digest(leaf.der.data(), leaf.der.size(), expected, &expectedSize, c.md, nullptr);
        DWORD size = 0;
        ASSERT_TRUE(CertGetCertificateContextProperty(context, c.id, nullptr, &size));
        EXPECT_EQ(size, expectedSize);
        std::vector<unsigned char> value(size);
        DWORD shortSize = size - 1;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CertGetCertificateContextProperty(context, c.id, value.data(), &shortSize));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        EXPECT_EQ(shortSize, expectedSize);
        ASSERT_TRUE(CertGetCertificateContextProperty(context, c.id, value.data(), &size));
        EXPECT_EQ(std::memcmp(value.data(), expected, expectedSize), 0) << c.id;
    }
    DWORD size = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(
        CertGetCertificateContextProperty(context, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    CertFreeCertificateContext(context);
}

TEST_F(CertificateContext, DuplicatesShareOneCertificate) {
    PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, leaf.der.data(),
                                                          static_cast<DWORD>(leaf.der.size()));
    ASSERT_NE(context, nullptr);
    PCCERT_CONTEXT duplicate = CertDuplicateCertificateContext(context);
    EXPECT_EQ(duplicate, context);
    EXPECT_TRUE(CertFreeCertificateContext(context));
    // One reference is left: the context is still whole.
    DWORD size = 0;
    EXPECT_TRUE(
        CertGetCertificateContextProperty(duplicate, CERT_SHA256_HASH_PROP_ID, nullptr, &size));
    EXPECT_EQ(std::memcmp(duplicate->pbCertEncoded, leaf.der.data(), leaf.der.size()), 0);
    EXPECT_TRUE(CertFreeCertificateContext(duplicate));
    // Freed for good: further frees and queries are refused without touching freed memory.
    EXPECT_TRUE(CertFreeCertificateContext(duplicate));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(
        CertGetCertificateContextProperty(duplicate, CERT_SHA256_HASH_PROP_ID, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CertFreeCertificateContext(nullptr));
}

} // namespace
} // namespace zktest
