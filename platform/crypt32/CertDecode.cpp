// DER certificate to CERT_INFO: OpenSSL parses, and the Windows-shaped view is laid out in one
// block (measured first, then filled by the same code) so that its pointers stay valid for as long
// as the context lives.
#include <cstring>
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include "platform/crypt32/CertObjects.h"

namespace zk::crypt32 {

CertificateData::~CertificateData() {
    X509_free(x509);
}

namespace {

// Places data in the block; with no block it only counts, so one pass measures and the next fills.
class BlockWriter {
public:
    explicit BlockWriter(uint8_t* base) : base_(base) {}

    BYTE* Put(const void* data, size_t size, size_t alignment = 1) {
        offset_ = (offset_ + alignment - 1) / alignment * alignment;
        BYTE* at = base_ == nullptr ? nullptr : base_ + offset_;
        if (at != nullptr && size > 0)
            std::memcpy(at, data, size);
        offset_ += size;
        return size == 0 ? nullptr : at;
    }
    template <typename T> T* Reserve(size_t count) {
        offset_ = (offset_ + alignof(T) - 1) / alignof(T) * alignof(T);
        T* at = base_ == nullptr ? nullptr : reinterpret_cast<T*>(base_ + offset_);
        offset_ += sizeof(T) * count;
        return at;
    }
    size_t size() const { return offset_; }

private:
    uint8_t* base_;
    size_t offset_ = 0;
};

std::string ObjectId(const ASN1_OBJECT* object) {
    char text[128] = {};
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// An i2d encoder's output as bytes; empty when there is nothing to encode.
template <typename T, typename Encoder>
std::vector<uint8_t> Encode(const T* value, Encoder encode) {
    std::vector<uint8_t> out;
    if (value == nullptr)
        return out;
    int size = encode(value, nullptr);
    if (size <= 0)
        return out;
    out.resize(static_cast<size_t>(size));
    unsigned char* p = out.data();
    encode(value, &p);
    return out;
}

// The contents octets of a DER element (the integer's two's-complement bytes).
std::vector<uint8_t> Contents(const std::vector<uint8_t>& der) {
    if (der.size() < 2)
        return {};
    size_t header = 2;
    size_t length = der[1];
    if (length & 0x80) {
        size_t count = length & 0x7f;
        if (count == 0 || count > 4 || der.size() < 2 + count)
            return {};
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | der[2 + i];
        header += count;
    }
    if (der.size() < header + length)
        return {};
    return {der.begin() + static_cast<long>(header),
            der.begin() + static_cast<long>(header + length)};
}

FILETIME ToFileTime(const ASN1_TIME* time) {
    FILETIME out = {};
    struct tm broken = {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1)
        return out;
    const int64_t seconds = static_cast<int64_t>(timegm(&broken)) + 11644473600LL;
    const uint64_t ticks = seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000ULL;
    out.dwLowDateTime = static_cast<DWORD>(ticks);
    out.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return out;
}

struct Algorithm {
    std::string oid;
    std::vector<uint8_t> parameters;
};

Algorithm AlgorithmOf(const X509_ALGOR* algorithm) {
    Algorithm out;
    if (algorithm == nullptr)
        return out;
    out.oid = ObjectId(algorithm->algorithm);
    out.parameters = Encode(algorithm->parameter, [](const ASN1_TYPE* value, unsigned char** p) {
        return i2d_ASN1_TYPE(const_cast<ASN1_TYPE*>(value), p);
    });
    return out;
}

struct BitString {
    std::vector<uint8_t> bytes;
    DWORD unusedBits = 0;
};

BitString BitsOf(const ASN1_BIT_STRING* bits) {
    BitString out;
    if (bits == nullptr)
        return out;
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    out.bytes.assign(data, data + ASN1_STRING_length(bits));
    if (bits->flags & ASN1_STRING_FLAG_BITS_LEFT)
        out.unusedBits = static_cast<DWORD>(bits->flags & 0x07);
    return out;
}

struct Extension {
    std::string oid;
    bool critical = false;
    std::vector<uint8_t> value;
};

// Everything CERT_INFO points to, gathered from OpenSSL before it is laid out.
struct DecodedParts {
    DWORD version = 0;
    std::vector<uint8_t> serialLittleEndian;
    Algorithm signature;
    std::vector<uint8_t> issuer;
    std::vector<uint8_t> subject;
    FILETIME notBefore = {};
    FILETIME notAfter = {};
    Algorithm keyAlgorithm;
    std::vector<uint8_t> publicKey;
    BitString issuerUid;
    BitString subjectUid;
    std::vector<Extension> extensions;
};

DecodedParts Gather(X509* x509) {
    DecodedParts parts;
    parts.version = static_cast<DWORD>(X509_get_version(x509));
    std::vector<uint8_t> serial = Contents(
        Encode(X509_get0_serialNumber(x509), [](const ASN1_INTEGER* value, unsigned char** p) {
            return i2d_ASN1_INTEGER(value, p);
        }));
    parts.serialLittleEndian.assign(serial.rbegin(), serial.rend());
    parts.signature = AlgorithmOf(X509_get0_tbs_sigalg(x509));
    parts.issuer =
        Encode(X509_get_issuer_name(x509),
               [](const X509_NAME* value, unsigned char** p) { return i2d_X509_NAME(value, p); });
    parts.subject =
        Encode(X509_get_subject_name(x509),
               [](const X509_NAME* value, unsigned char** p) { return i2d_X509_NAME(value, p); });
    parts.notBefore = ToFileTime(X509_get0_notBefore(x509));
    parts.notAfter = ToFileTime(X509_get0_notAfter(x509));

    const unsigned char* key = nullptr;
    int keyLength = 0;
    X509_ALGOR* keyAlgorithm = nullptr;
    if (X509_PUBKEY_get0_param(nullptr, &key, &keyLength, &keyAlgorithm,
                               X509_get_X509_PUBKEY(x509)) == 1) {
        parts.keyAlgorithm = AlgorithmOf(keyAlgorithm);
        parts.publicKey.assign(key, key + keyLength);
    }
    const ASN1_BIT_STRING* issuerUid = nullptr;
    const ASN1_BIT_STRING* subjectUid = nullptr;
    X509_get0_uids(x509, &issuerUid, &subjectUid);
    parts.issuerUid = BitsOf(issuerUid);
    parts.subjectUid = BitsOf(subjectUid);

    for (int i = 0; i < X509_get_ext_count(x509); ++i) {
        X509_EXTENSION* extension = X509_get_ext(x509, i);
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
        Extension out;
        out.oid = ObjectId(X509_EXTENSION_get_object(extension));
        out.critical = X509_EXTENSION_get_critical(extension) != 0;
        const unsigned char* data = ASN1_STRING_get0_data(value);
        out.value.assign(data, data + ASN1_STRING_length(value));
        parts.extensions.push_back(std::move(out));
    }
    return parts;
}

void PutBlob(BlockWriter& writer, const std::vector<uint8_t>& bytes, CRYPT_INTEGER_BLOB* blob) {
    BYTE* at = writer.Put(bytes.data(), bytes.size());
    if (blob != nullptr) {
        blob->cbData = static_cast<DWORD>(bytes.size());
        blob->pbData = at;
    }
}

LPSTR PutText(BlockWriter& writer, const std::string& text) {
    return reinterpret_cast<LPSTR>(writer.Put(text.c_str(), text.size() + 1));
}

void PutAlgorithm(BlockWriter& writer, const Algorithm& algorithm,
                  CRYPT_ALGORITHM_IDENTIFIER* out) {
    LPSTR oid = PutText(writer, algorithm.oid);
    PutBlob(writer, algorithm.parameters, out == nullptr ? nullptr : &out->Parameters);
    if (out != nullptr)
        out->pszObjId = oid;
}

void PutBits(BlockWriter& writer, const BitString& bits, CRYPT_BIT_BLOB* out) {
    BYTE* at = writer.Put(bits.bytes.data(), bits.bytes.size());
    if (out != nullptr) {
        out->cbData = static_cast<DWORD>(bits.bytes.size());
        out->pbData = at;
        out->cUnusedBits = bits.unusedBits;
    }
}

// Lays out the encoded bytes, the CERT_INFO and its data; with a null base it only measures.
void Layout(BlockWriter& writer, const BYTE* der, DWORD size, const DecodedParts& parts,
            CertificateData* data) {
    BYTE* encoded = writer.Put(der, size);
    CERT_INFO* info = writer.Reserve<CERT_INFO>(1);
    CERT_INFO scratch = {};
    CERT_INFO& target = info != nullptr ? *info : scratch;
    target = CERT_INFO{};
    target.dwVersion = parts.version;
    PutBlob(writer, parts.serialLittleEndian, &target.SerialNumber);
    PutAlgorithm(writer, parts.signature, &target.SignatureAlgorithm);
    PutBlob(writer, parts.issuer, &target.Issuer);
    target.NotBefore = parts.notBefore;
    target.NotAfter = parts.notAfter;
    PutBlob(writer, parts.subject, &target.Subject);
    PutAlgorithm(writer, parts.keyAlgorithm, &target.SubjectPublicKeyInfo.Algorithm);
    PutBits(writer, BitString{parts.publicKey, 0}, &target.SubjectPublicKeyInfo.PublicKey);
    PutBits(writer, parts.issuerUid, &target.IssuerUniqueId);
    PutBits(writer, parts.subjectUid, &target.SubjectUniqueId);
    target.cExtension = static_cast<DWORD>(parts.extensions.size());
    CERT_EXTENSION* extensions = writer.Reserve<CERT_EXTENSION>(parts.extensions.size());
    target.rgExtension = parts.extensions.empty() ? nullptr : extensions;
    for (size_t i = 0; i < parts.extensions.size(); ++i) {
        CERT_EXTENSION scratchExtension = {};
        CERT_EXTENSION& out = extensions != nullptr ? extensions[i] : scratchExtension;
        out.pszObjId = PutText(writer, parts.extensions[i].oid);
        out.fCritical = parts.extensions[i].critical ? TRUE : FALSE;
        PutBlob(writer, parts.extensions[i].value, &out.Value);
    }
    if (data != nullptr) {
        data->encoded = encoded;
        data->encodedSize = size;
        data->info = info;
    }
}

} // namespace

std::shared_ptr<const CertificateData> DecodeCertificate(const BYTE* der, DWORD size) {
    if (der == nullptr || size == 0)
        return FailWith(nullptr, CRYPT_E_ASN1_EOD);
    const unsigned char* p = der;
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(size));
    if (x509 == nullptr)
        return FailWith(nullptr, CRYPT_E_ASN1_BADTAG);
    auto data = std::make_shared<CertificateData>();
    data->x509 = x509;
    const DWORD used = static_cast<DWORD>(p - der);
    const DecodedParts parts = Gather(x509);

    BlockWriter measure(nullptr);
    Layout(measure, der, used, parts, nullptr);
    data->block = std::make_unique<uint8_t[]>(measure.size());
    BlockWriter fill(data->block.get());
    Layout(fill, der, used, parts, data.get());
    return data;
}

} // namespace zk::crypt32
