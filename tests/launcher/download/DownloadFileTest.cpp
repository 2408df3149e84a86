// DownloadFile and DownloadFileFromUrl against nginx on loopback.
#include "tests/launcher/download/DownloadTestSupport.h"

#include <cstring>

#include "launcher/ProtectedFiles.h"
#include "launcher/download/Download.h"

namespace zktest {
namespace {

TEST_F(DownloadTest, BodiesAreWrittenWholeIntoTheDownloadDirectory) {
    struct Case {
        const char* path;
        const std::string* body;
    };
    const std::string empty;
    const Case cases[] = {
        {"/small.bin", &sites->smallBody},
        {"/empty.bin", &empty},
        {"/large.bin", &sites->largeBody},
        {"/chunked/pieces.txt", &sites->chunkedBody},
        {"/small.bin?version=2&x=%20", &sites->smallBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::memset(path, 'x', sizeof path);
        ASSERT_EQ(Download(sites->Url("trusted", c.path)), 0u);
        EXPECT_STREQ(path, TargetPath().c_str());
        EXPECT_EQ(Content(path), *c.body);
    }
    EXPECT_EQ(ExplicitEntries(path), ProtectedEntries());
    const std::string line = "\"GET /small.bin?version=2&x=%20 HTTP/1.1\" 200 "
                             "\"ZKLauncher DownloadFile/1.0\" \"*/*\"";
    const std::string log = sites->nginx->AccessLogHaving(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(LogCount("DEBUG: DownloadFileFromUrl : Transfer complete, no more data available to "
                       "read\n"),
              5);
}

TEST_F(DownloadTest, MissingArgumentsAreRefusedSilently) {
    const DWORD room = 256;
    const std::string url = sites->Url("trusted", "/small.bin");
    EXPECT_EQ(DownloadFile(nullptr, nullptr, nullptr, "\\a", path, &room), 87u);
    EXPECT_EQ(DownloadFile(url.c_str(), nullptr, nullptr, nullptr, path, &room), 87u);
    EXPECT_EQ(DownloadFile(url.c_str(), nullptr, nullptr, "\\a", nullptr, &room), 87u);
    EXPECT_EQ(LogText().find("DownloadFile"), std::string::npos) << LogText();
    EXPECT_EQ(DownloadFileFromUrl(nullptr, TargetPath().c_str(), 0, nullptr, nullptr), 87u);
    EXPECT_EQ(LogCount("ERROR: DownloadFileFromUrl : Expected non-null input parameters\n"), 1);
}

TEST_F(DownloadTest, PathThatDoesNotFitIsRefused) {
    char small[16];
    const DWORD room = sizeof small;
    EXPECT_EQ(DownloadFile(sites->Url("trusted", "/small.bin").c_str(), nullptr, nullptr,
                           "\\Sensor_Setup.msi", small, &room),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(Content(TargetPath()), "<missing>");
}

TEST_F(DownloadTest, FailuresLeaveTheCreatedFileBehind) {
    struct Case {
        std::string url;
        DWORD status;
        const char* logged;
    };
    RefusingPort refusing;
    const Case cases[] = {
        {sites->Url("trusted", "/missing.bin"), 12152,
         "ERROR: DownloadFileFromUrl : Status code is 404, expected 200\n"},
        {"not a url", 12006,
         "ERROR: DownloadFileFromUrl : WinHttpCrackUrl failed to separate URL into components, "
         "ns = 0x00002ee6\n"},
        {"https:///no/host", 161,
         "ERROR: DownloadFileFromUrl : Empty hostname in the given URL, exiting\n"},
        {sites->Url("selfsigned", "/small.bin"), 12175,
         "ERROR: DownloadFileFromUrl : Failed to send GET request to server, ns = 0x00002f8f\n"},
        {sites->Url("expired", "/small.bin"), 12175,
         "ERROR: DownloadFileFromUrl : Failed to send GET request to server, ns = 0x00002f8f\n"},
        {"https://127.0.0.1:" + std::to_string(refusing.port()) + "/x", 12029,
         "ERROR: DownloadFileFromUrl : Failed to send GET request to server, ns = 0x00002efd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int before = LogCount(c.logged);
        EXPECT_EQ(Download(c.url), c.status);
        EXPECT_EQ(Content(TargetPath()), "") << "an empty file is left";
        EXPECT_EQ(LogCount(c.logged), before + 1) << LogText();
    }
    EXPECT_EQ(LogCount("ERROR: DownloadFile : Download file from URL failed, ns = 0x00002f78\n"),
              1);
}

TEST_F(DownloadTest, BodyCutShortKeepsWhatArrived) {
    EXPECT_EQ(Download(sites->Url("trusted", "/truncated/file")),
              static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    const std::string content = Content(TargetPath());
    EXPECT_LE(content.size(), 40000u);
    EXPECT_EQ(content, std::string(content.size(), 'z'));
}

TEST_F(DownloadTest, ExistingFileIsReplaced) {
    PutHostFile("Windows/Temp/ZkLauncher/Sensor_Setup.msi", "old content that is longer");
    ASSERT_EQ(Download(sites->Url("trusted", "/small.bin")), 0u);
    EXPECT_EQ(Content(TargetPath()), sites->smallBody);
}

TEST_F(DownloadTest, FileThatCannotBeDeletedStopsTheDownload) {
    PutHostFile("Windows/Temp/ZkLauncher/Sensor_Setup.msi", "held");
    HANDLE held = CreateFileA(TargetPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Download(sites->Url("trusted", "/small.bin")),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(LogCount("ERROR: DownloadFileFromUrl : Failed to delete file. Path: " + TargetPath() +
                       ", Error: 32\n"),
              1);
    CloseHandle(held);
    EXPECT_EQ(Content(TargetPath()), "held");
}

TEST_F(DownloadTest, HttpUrlsAreFetchedWithTlsUnlessAllowed) {
    const std::string plainUrl =
        "http://localhost:" + std::to_string(sites->nginx->Port("trusted")) + "/small.bin";
    ASSERT_EQ(Download(plainUrl), 0u);
    EXPECT_EQ(Content(TargetPath()), sites->smallBody);
    // With the plain-http option the request goes without TLS, which the TLS port refuses.
    EXPECT_EQ(DownloadFileFromUrl(plainUrl.c_str(), TargetPath().c_str(), kDownloadAllowPlainHttp,
                                  nullptr, nullptr),
              static_cast<DWORD>(ERROR_WINHTTP_INVALID_SERVER_RESPONSE));
    EXPECT_EQ(LogCount("ERROR: DownloadFileFromUrl : Status code is 400, expected 200\n"), 1);
}

TEST_F(DownloadTest, TraceLineNamesTheCall) {
    ASSERT_EQ(Download(sites->Url("trusted", "/small.bin")), 0u);
    EXPECT_EQ(LogCount("TRACE: DownloadFileFromUrl : DownloadFileFromUrl invoked, params: " +
                       sites->Url("trusted", "/small.bin") + " " + TargetPath() + " 0\n\n"),
              1)
        << LogText();
}

} // namespace
} // namespace zktest
