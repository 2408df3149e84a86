// OpenSSL's own digests: the independent reference the hash tests compare with.
#pragma once

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "tests/support/HexText.h"

namespace zktest {

// The digest, as hex, that OpenSSL computes with the named algorithm ("SHA256", "SHA1", "MD5").
inline std::string OpenSslDigest(const char* name, const std::vector<unsigned char>& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    const bool ok =
        md != nullptr && EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) == 1;
    EVP_MD_free(md);
    return ok ? Hex(out, size) : std::string("openssl failed");
}

} // namespace zktest
