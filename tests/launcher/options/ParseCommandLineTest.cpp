// The command line: the option table, the parser's rules the launcher relies on, and the usage
// text. Every case re-parses in this one process, so a parser that is not reset shows up here.
#include "launcher/LaunchOptions.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kUsageTail = " --installtype <GUESTKIT|FLEETX> --installtask "
                               "<SENSOR_INSTALL|INIT|CLEANUP> --pkgurl <url> --cfgurl <url>\n";

struct ParseResult {
    DWORD status;
    LaunchOptions options;
    std::string pkgUrl; // copies, "<null>" for a null pointer
    std::string cfgUrl;
    std::string printed;
};

std::string TextOf(const char* text) {
    return text != nullptr ? text : "<null>";
}

// Parses `words` after the program name "ZkLauncher", with argv writable as main's is.
ParseResult Parse(const std::vector<std::string>& words) {
    std::vector<std::string> storage = {"ZkLauncher"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& word : storage) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const DWORD status = ParseCommandLine(static_cast<int>(storage.size()), argv.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    return {status, g_launchOptions, TextOf(g_launchOptions.pkgUrl), TextOf(g_launchOptions.cfgUrl),
            printed};
}

struct Case {
    const char* what;
    std::vector<std::string> words;
    DWORD status;
    InstallType type;
    InstallTask task;
    std::string pkgUrl;
    std::string cfgUrl;
};

void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const ParseResult result = Parse(c.words);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.options.installType, c.type) << c.what;
        EXPECT_EQ(result.options.installTask, c.task) << c.what;
        EXPECT_EQ(result.pkgUrl, c.pkgUrl) << c.what;
        EXPECT_EQ(result.cfgUrl, c.cfgUrl) << c.what;
        EXPECT_EQ(result.printed, "") << c.what << ": the parser must print nothing";
    }
}

const char* const N = "<null>";

TEST(CommandLine, AcceptedForms) {
    Check({
        {"separate words",
         {"--installtype", "GUESTKIT", "--installtask", "INIT"},
         0,
         GUESTKIT,
         INIT,
         N,
         N},
        {"value words ignore case",
         {"--installtype", "guestkit", "--installtask", "Init"},
         0,
         GUESTKIT,
         INIT,
         N,
         N},
        {"every task word",
         {"--installtype", "FleetX", "--installtask", "sensor_install"},
         0,
         FLEETX,
         SENSOR_INSTALL,
         N,
         N},
        {"cleanup",
         {"--installtype", "FLEETX", "--installtask", "CLEANUP"},
         0,
         FLEETX,
         CLEANUP,
         N,
         N},
        {"single hyphens",
         {"-installtype", "FLEETX", "-installtask", "INIT"},
         0,
         FLEETX,
         INIT,
         N,
         N},
        {"unambiguous prefixes",
         {"--installty", "FLEETX", "--installta", "CLEANUP", "--pkg", "https://p", "--cfg",
          "https://c"},
         0,
         FLEETX,
         CLEANUP,
         "https://p",
         "https://c"},
        {"one-letter prefixes with one hyphen",
         {"-p", "https://p", "-c", "https://c", "-installtype", "GUESTKIT"},
         0,
         GUESTKIT,
         INSTALL_TASK_NONE,
         "https://p",
         "https://c"},
        {"equals form in five words",
         {"--installtype=FLEETX", "--installtask=SENSOR_INSTALL", "--pkgurl=https://h/a.msi",
          "--cfgurl=https://h/c"},
         0,
         FLEETX,
         SENSOR_INSTALL,
         "https://h/a.msi",
         "https://h/c"},
        {"the next word is the argument, hyphen or not",
         {"--pkgurl", "-installtype", "--installtype", "FLEETX"},
         0,
         FLEETX,
         INSTALL_TASK_NONE,
         "-installtype",
         N},
        {"last of two values wins",
         {"--installtask", "INIT", "--installtask", "CLEANUP", "--installtype", "FLEETX"},
         0,
         FLEETX,
         CLEANUP,
         N,
         N},
        {"last of two URLs wins",
         {"--pkgurl", "a", "--pkgurl", "b", "--installtype", "FLEETX"},
         0,
         FLEETX,
         INSTALL_TASK_NONE,
         "b",
         N},
        {"words between options are ignored",
         {"--installtype", "FLEETX", "stray", "--installtask", "INIT"},
         0,
         FLEETX,
         INIT,
         N,
         N},
        {"two hyphens end the options",
         {"--installtype", "FLEETX", "--", "--installtask", "INIT"},
         0,
         FLEETX,
         INSTALL_TASK_NONE,
         N,
         N},
        {"URLs with GUESTKIT are kept as given",
         {"--installtype", "GUESTKIT", "--pkgurl", "x", "--cfgurl", "y"},
         0,
         GUESTKIT,
         INSTALL_TASK_NONE,
         "x",
         "y"},
    });
}

TEST(CommandLine, RefusedForms) {
    Check({
        {"ambiguous prefix",
         {"--install", "GUESTKIT", "--installtask", "INIT"},
         87,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"ambiguous longer prefix",
         {"--installtask", "INIT", "--installt", "GUESTKIT"},
         87,
         INSTALL_TYPE_NONE,
         INIT,
         N,
         N},
        {"ambiguous single letter",
         {"-i", "GUESTKIT", "--installtask", "INIT"},
         87,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"unknown option",
         {"--installtype", "FLEETX", "--reboot", "now"},
         87,
         FLEETX,
         INSTALL_TASK_NONE,
         N,
         N},
        {"names are case-sensitive",
         {"--INSTALLTYPE", "FLEETX", "--installtask", "INIT"},
         87,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"last option without its argument",
         {"--installtype", "FLEETX", "--installtask", "INIT", "--pkgurl"},
         87,
         FLEETX,
         INIT,
         N,
         N},
        {"unknown install type",
         {"--installtype", "WINDOWS", "--installtask", "INIT"},
         1630,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"empty install type",
         {"--installtype=", "--installtask", "INIT", "x"},
         1630,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"unknown task keeps what came before",
         {"--pkgurl", "u", "--installtype", "FLEETX", "--installtask", "REBOOT", "--cfgurl", "c"},
         1630,
         FLEETX,
         INSTALL_TASK_NONE,
         "u",
         N},
        {"value words are whole words",
         {"--installtype", "FLEETXX", "--installtask", "INIT"},
         1630,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"task prefix is not a task",
         {"--installtype", "FLEETX", "--installtask", "INI"},
         1630,
         FLEETX,
         INSTALL_TASK_NONE,
         N,
         N},
    });
}

TEST(CommandLine, FewerThanFiveWordsPrintsTheUsageText) {
    const std::vector<std::vector<std::string>> shortLines = {
        {},
        {"--installtype=GUESTKIT", "--installtask=INIT"},
        {"--installtype", "GUESTKIT", "--installtask"},
    };
    for (const auto& words : shortLines) {
        const ParseResult result = Parse(words);
        EXPECT_EQ(result.status, 87u) << words.size();
        EXPECT_EQ(result.printed, "Usage:\nZkLauncher" + kUsageTail) << words.size();
        EXPECT_EQ(result.options.installType, INSTALL_TYPE_NONE);
        EXPECT_EQ(result.options.installTask, INSTALL_TASK_NONE);
    }
}

TEST(CommandLine, UsageTextCarriesALongProgramPathWhole) {
    std::string program(2000, 'p');
    char* argv[] = {program.data(), nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseCommandLine(1, argv), 87u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage:\n" + program + kUsageTail);
}

class PosixlyCorrect : public testing::Test {
protected:
    void SetUp() override { setenv("POSIXLY_CORRECT", "1", 1); }
    void TearDown() override { unsetenv("POSIXLY_CORRECT"); }
};

TEST_F(PosixlyCorrect, ParsingStopsAtTheFirstWordThatIsNotAnOption) {
    Check({
        {"options after a stray word are not seen",
         {"--installtype", "FLEETX", "stray", "--installtask", "INIT"},
         0,
         FLEETX,
         INSTALL_TASK_NONE,
         N,
         N},
        {"a leading stray word hides everything",
         {"stray", "--installtype", "FLEETX", "--installtask", "INIT"},
         0,
         INSTALL_TYPE_NONE,
         INSTALL_TASK_NONE,
         N,
         N},
        {"options alone still parse",
         {"--installtype", "FLEETX", "--installtask", "INIT"},
         0,
         FLEETX,
         INIT,
         N,
         N},
    });
}

TEST(CommandLine, UrlsPointIntoTheArgumentVector) {
    std::vector<std::string> storage = {"ZkLauncher",         "--installtype", "FLEETX",
                                        "--pkgurl=https://a", "--cfgurl",      "https://b"};
    std::vector<char*> argv;
    for (auto& word : storage) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ASSERT_EQ(ParseCommandLine(static_cast<int>(storage.size()), argv.data()), 0u);
    EXPECT_EQ(g_launchOptions.pkgUrl, storage[3].data() + std::string("--pkgurl=").size());
    EXPECT_EQ(g_launchOptions.cfgUrl, storage[5].data());
}

TEST(LauncherVersion, LabelIsTheVersionAndTheBuildNumber) {
    EXPECT_STREQ(kLauncherVersion, "1.3.1");
    const std::string label = kLauncherVersionLabel;
    const std::string prefix = "1.3.1 build-";
    ASSERT_GT(label.size(), prefix.size());
    EXPECT_EQ(label.substr(0, prefix.size()), prefix);
    EXPECT_EQ(label.substr(prefix.size()).find_first_not_of("0123456789"), std::string::npos)
        << label;
}

} // namespace
