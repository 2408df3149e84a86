// Memory and system stores; system stores live in the machine's registry in Windows' serialized
// form.
#include <cstring>

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include "platform/crypt32/SystemStore.h"
#include "platform/machine/RegistryKeys.h"
#include "platform/machine/RegistryStore.h"
#include "tests/support/FreshMachine.h"
#include "tests/support/TestPki.h"

namespace zktest {
namespace {

class CertificateStore : public MachineTest {
protected:
    void SetUp() override {
        pki = std::make_unique<TestPki>(machine.root().parent_path());
        first = pki->Issue({"first"});
        second = pki->Issue({"second"});
    }
    HCERTSTORE OpenMachine(const char* name, DWORD extraFlags = 0) {
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                             CERT_SYSTEM_STORE_LOCAL_MACHINE | extraFlags, name);
    }
    BOOL Add(HCERTSTORE store, const TestCertificate& certificate, DWORD disposition,
             PCCERT_CONTEXT* out = nullptr) {
        return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, certificate.der.data(),
                                                static_cast<DWORD>(certificate.der.size()),
                                                disposition, out);
    }
    std::vector<std::string> Listed(HCERTSTORE store) {
        std::vector<std::string> out;
        PCCERT_CONTEXT context = nullptr;
        while ((context = CertEnumCertificatesInStore(store, context)) != nullptr)
            out.emplace_back(reinterpret_cast<const char*>(context->pbCertEncoded),
                             context->cbCertEncoded);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
        return out;
    }
    static std::string Bytes(const TestCertificate& c) {
        return std::string(c.der.begin(), c.der.end());
    }
    std::unique_ptr<TestPki> pki;
    TestCertificate first, second;
};

TEST_F(CertificateStore, SystemStoreKeepsCertificatesInTheRegistry) {
    HCERTSTORE store = OpenMachine("ROOT");
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(Add(store, first, CERT_STORE_ADD_NEW));
    ASSERT_TRUE(Add(store, second, CERT_STORE_ADD_NEW));
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));

    // The key is the upper-case SHA-1 thumbprint; its Blob holds the DER as property 32.
    std::shared_ptr<zk::machine::RegistryStore> registry;
    ASSERT_EQ(zk::machine::MachineRegistry(registry), ERROR_SUCCESS);
    std::string thumbprint = first.Sha1Hex();
    for (char& c : thumbprint)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    zk::machine::KeyId key = 0;
    ASSERT_EQ(registry->FindKey(
                  zk::machine::RegistryStore::kLocalMachine,
                  zk::machine::SplitStorePath(std::string(zk::machine::kSystemCertificatesKey) +
                                              "\\ROOT\\Certificates\\" + thumbprint),
                  key),
              ERROR_SUCCESS);
    zk::machine::RegValue blob;
    ASSERT_EQ(registry->GetValue(key, "Blob", blob), ERROR_SUCCESS);
    EXPECT_EQ(blob.type, static_cast<DWORD>(REG_BINARY));
    zk::crypt32::StoredCertificate stored;
    ASSERT_TRUE(zk::crypt32::ParseSerializedCertificate(blob.data, stored));
    EXPECT_EQ(stored.der, first.der);

    store = OpenMachine("ROOT", CERT_STORE_READONLY_FLAG);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Listed(store), (std::vector<std::string>{Bytes(first), Bytes(second)}));
    EXPECT_TRUE(CertCloseStore(store, 0));
    HCERTSTORE ca = OpenMachine("CA");
    EXPECT_TRUE(Listed(ca).empty());
    CertCloseStore(ca, 0);
}

TEST_F(CertificateStore, AddDispositions) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(Add(store, first, CERT_STORE_ADD_NEW));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Add(store, first, CERT_STORE_ADD_NEW));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
    PCCERT_CONTEXT existing = nullptr;
    EXPECT_TRUE(Add(store, first, CERT_STORE_ADD_USE_EXISTING, &existing));
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(Listed(store).size(), 1u);
    EXPECT_TRUE(Add(store, first, CERT_STORE_ADD_REPLACE_EXISTING));
    EXPECT_EQ(Listed(store).size(), 1u);
    EXPECT_TRUE(Add(store, first, CERT_STORE_ADD_ALWAYS));
    EXPECT_EQ(Listed(store).size(), 2u);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Add(store, second, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
    // The context replaced above still works for its holder.
    EXPECT_EQ(std::memcmp(existing->pbCertEncoded, first.der.data(), first.der.size()), 0);
    CertFreeCertificateContext(existing);
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
}

TEST_F(CertificateStore, ReadOnlyStoresRefuseChanges) {
    HCERTSTORE writable = OpenMachine("CA");
    ASSERT_TRUE(Add(writable, first, CERT_STORE_ADD_NEW));
    CertCloseStore(writable, 0);
    HCERTSTORE store = OpenMachine("CA", CERT_STORE_READONLY_FLAG);
    ASSERT_NE(store, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Add(store, second, CERT_STORE_ADD_NEW));
    EXPECT_EQ(GetLastError(), 0x80070005u);
    PCCERT_CONTEXT context = CertEnumCertificatesInStore(store, nullptr);
    ASSERT_NE(context, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CertDeleteCertificateFromStore(context));
    EXPECT_EQ(GetLastError(), 0x80070005u);
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenMachine("NoSuchStore", CERT_STORE_OPEN_EXISTING_FLAG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(CertificateStore, DeleteRemovesFromTheRegistryAndFreesTheContext) {
    HCERTSTORE store = OpenMachine("ROOT");
    ASSERT_TRUE(Add(store, first, CERT_STORE_ADD_NEW));
    ASSERT_TRUE(Add(store, second, CERT_STORE_ADD_NEW));
    const BYTE* sha1 = nullptr;
    BYTE hash[20];
    DWORD size = sizeof hash;
    PCCERT_CONTEXT found = nullptr;
    {
        PCCERT_CONTEXT any = CertEnumCertificatesInStore(store, nullptr);
        PCCERT_CONTEXT next =
            CertEnumCertificatesInStore(store, CertDuplicateCertificateContext(any));
        ASSERT_TRUE(CertGetCertificateContextProperty(next, CERT_SHA1_HASH_PROP_ID, hash, &size));
        sha1 = hash;
        CertFreeCertificateContext(next);
        CertFreeCertificateContext(any);
        CRYPT_HASH_BLOB wanted = {size, const_cast<BYTE*>(sha1)};
        found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH,
                                           &wanted, nullptr);
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::memcmp(found->pbCertEncoded, second.der.data(), second.der.size()), 0);
    EXPECT_TRUE(CertDeleteCertificateFromStore(found));
    EXPECT_EQ(Listed(store), (std::vector<std::string>{Bytes(first)}));
    CertCloseStore(store, 0);

    std::vector<zk::crypt32::StoredCertificate> stored;
    ASSERT_EQ(zk::crypt32::ReadSystemStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT", false, stored),
              ERROR_SUCCESS);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].der, first.der);
}

TEST_F(CertificateStore, ClosingWithContextsOutIsPending) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    PCCERT_CONTEXT context = nullptr;
    ASSERT_TRUE(Add(store, first, CERT_STORE_ADD_NEW, &context));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_PENDING_CLOSE));
    // The handle is closed, but the store lives on with its context.
    EXPECT_EQ(context->hCertStore, store);
    EXPECT_EQ(std::memcmp(context->pbCertEncoded, first.der.data(), first.der.size()), 0);
    EXPECT_TRUE(CertFreeCertificateContext(context));
}

TEST(SerializedCertificate, MalformedBlobsAreRefused) {
    zk::crypt32::StoredCertificate certificate;
    certificate.der = {0x30, 0x03, 0x02, 0x01, 0x01};
    certificate.properties[CERT_FRIENDLY_NAME_PROP_ID] = {'n', 0};
    const std::vector<uint8_t> blob = zk::crypt32::SerializeCertificate(certificate);
    // Friendly name entry (12 + 2 bytes), then the certificate entry (12 + 5 bytes).
    ASSERT_EQ(blob.size(), 31u);
    EXPECT_EQ(blob[0], CERT_FRIENDLY_NAME_PROP_ID);
    EXPECT_EQ(blob[4], 1);
    EXPECT_EQ(blob[14], CERT_CERT_PROP_ID);
    zk::crypt32::StoredCertificate parsed;
    ASSERT_TRUE(zk::crypt32::ParseSerializedCertificate(blob, parsed));
    EXPECT_EQ(parsed.der, certificate.der);
    EXPECT_EQ(parsed.properties, certificate.properties);

    std::vector<uint8_t> lengthTooLarge = blob;
    lengthTooLarge[14 + 8] = 0x40;
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(blob.begin(), blob.begin() + 20),
        std::vector<uint8_t>(blob.begin(), blob.end() - 1),
        std::vector<uint8_t>(blob.begin(), blob.begin() + 14), // no certificate entry
        lengthTooLarge,
    };
    for (const std::vector<uint8_t>& b : bad)
        EXPECT_FALSE(zk::crypt32::ParseSerializedCertificate(b, parsed)) << b.size();
}

} // namespace
} // namespace zktest
