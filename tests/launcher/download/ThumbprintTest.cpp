// Pinning the server certificate to its SHA-256 thumbprint.
#include "tests/launcher/download/DownloadTestSupport.h"

#include "launcher/download/Download.h"
#include "tests/support/HexText.h"

namespace zktest {
namespace {

std::string WithColons(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out += (i == 0 ? "" : ":") + hex.substr(i, 2);
    return out;
}

std::string LastDigitChanged(std::string hex) {
    hex.back() = hex.back() == '0' ? '1' : '0';
    return hex;
}

TEST_F(DownloadTest, ThumbprintMatchesOnlyTheCertificatesSha256) {
    const std::string self = sites->selfSigned.Sha256Hex();
    struct Case {
        const char* what;
        const char* site;
        std::string thumbprint;
        DWORD status;
    };
    const Case cases[] = {
        {"self-signed, lower case", "selfsigned", self, 0},
        {"self-signed, upper case", "selfsigned", Upper(self), 0},
        {"64 matching characters and more", "selfsigned", self + " trailing text", 0},
        {"another host's name", "otherhost", sites->otherHost.Sha256Hex(), 0},
        {"wrong usage", "wrongusage", sites->wrongUsage.Sha256Hex(), 0},
        {"trusted server pinned", "trusted", sites->trusted.Sha256Hex(), 0},
        {"last digit differs", "selfsigned", LastDigitChanged(self), 487},
        {"63 characters", "selfsigned", self.substr(0, 63), 487},
        {"separators", "selfsigned", WithColons(self), 487},
        {"blank separators", "selfsigned", self.substr(0, 32) + " " + self.substr(32), 487},
        {"SHA-1 thumbprint", "selfsigned", sites->selfSigned.Sha1Hex(), 487},
        {"another certificate's hash", "trusted", self, 487},
        {"empty", "trusted", "", 487},
        {"expired even when pinned", "expired", sites->expired.Sha256Hex(), 12175},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Download(sites->Url(c.site, "/small.bin"), nullptr, c.thumbprint.c_str()),
                  c.status);
        EXPECT_EQ(Content(TargetPath()), c.status == 0 ? sites->smallBody : "");
    }
    EXPECT_EQ(LogCount("AUDIT: DownloadFileFromUrl : Verifying certificate thumbprint.\n"), 14);
    EXPECT_EQ(LogCount("AUDIT: DownloadFileFromUrl : Certificate thumbprint matches with "
                       "appliance.\n"),
              6);
    EXPECT_EQ(LogCount("ERROR: DownloadFileFromUrl : Failed to verify certificate thumbprint\n"),
              7);
    EXPECT_EQ(LogCount("ERROR: DownloadFileFromUrl : Failed to send GET request to server (verify "
                       "certificate thumbprint), ns = 0x00002f8f\n"),
              1);
}

TEST_F(DownloadTest, MismatchLogsTheDifferenceOfTheFirstUnequalCharacters) {
    const std::string self = sites->selfSigned.Sha256Hex();
    // The thumbprint's NUL against the hash's 64th character.
    const std::string cut = self.substr(0, 63);
    ASSERT_EQ(Download(sites->Url("selfsigned", "/small.bin"), nullptr, cut.c_str()), 487u);
    EXPECT_EQ(LogCount("ERROR: VerifyServer : Failed to verify server thumbprint. Error " +
                       std::to_string(static_cast<int>(self[63])) + "\n"),
              1)
        << LogText();
    // A colon after the first byte against the hash's third digit.
    ASSERT_EQ(Download(sites->Url("selfsigned", "/small.bin"), nullptr, WithColons(self).c_str()),
              487u);
    EXPECT_EQ(LogCount("ERROR: VerifyServer : Failed to verify server thumbprint. Error " +
                       std::to_string(static_cast<int>(self[2]) - ':') + "\n"),
              1)
        << LogText();
}

TEST_F(DownloadTest, NullThumbprintIsRefusedByTheCheck) {
    EXPECT_FALSE(VerifyServer(nullptr, nullptr));
    EXPECT_EQ(LogCount("ERROR: VerifyServer : Certificate thumbprint input NULL.\n"), 1);
}

TEST(ThumbprintText, LowerCaseHexWithoutSeparators) {
    const BYTE bytes[] = {0xAB, 0x01, 0xF0};
    char* text = GetCryptBinaryToString(bytes, sizeof bytes);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab01f0");
    std::free(text);
}

} // namespace
} // namespace zktest
