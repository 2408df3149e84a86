// The launcher log: threshold, the registry's log level, the file sink's lines, the debugger sink
// and the lifecycle of the process-wide logger.
#include "launcher/log/LauncherLog.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Common/Format/ZkFormat.h"
#include "launcher/LaunchOptions.h"
#include "launcher/log/LogCallbacks.h"
#include "platform/machine/Machine.h"
#include "tests/support/FreshMachine.h"

namespace {

namespace fs = std::filesystem;

const char* const kSettingsKey = "SOFTWARE\\Ostrel, Inc.\\ZkLauncher";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A logger a test made itself; the log's own records come from malloc.
struct FreeLogger {
    void operator()(LauncherLogger* logger) const { std::free(logger); }
};
using OwnedLogger = std::unique_ptr<LauncherLogger, FreeLogger>;

// ---- a logger whose debugger sink records what it is given ----

std::vector<std::string> g_debuggerMessages;

void RecordDebugPrintV(const char* format, va_list arguments) {
    char text[260] = {};
    ZkFormatV(text, sizeof text, format, arguments);
    g_debuggerMessages.emplace_back(text);
}

PlatformCallbacks RecordingCallbacks() {
    PlatformCallbacks callbacks = MakeLogCallbacks();
    callbacks.debugPrintV = RecordDebugPrintV;
    return callbacks;
}

class RecordingLog : public testing::Test {
protected:
    void SetUp() override {
        g_debuggerMessages.clear();
        callbacks = RecordingCallbacks();
    }
    PlatformCallbacks callbacks;
};

struct ThresholdCase {
    int32_t threshold;
    int32_t level;
    bool written;
};

TEST_F(RecordingLog, LevelPassesWhenNotAboveTheThresholdAsAPlainComparison) {
    const std::vector<ThresholdCase> cases = {
        {3, AUDIT, true},
        {3, ERROR, true},
        {3, WARN, false},
        {3, INFO, false},
        {3, DEBUG, false},
        {3, TRACE, false},
        {5, WARN, true},
        {5, INFO, false},
        {64, TRACE, true},
        {1, AUDIT, true},
        {1, ERROR, false},
        {0, AUDIT, false},
        {-1, AUDIT, false},
        // Not a mask: 16 admits INFO (8), 33 admits DEBUG (16), 6 admits WARN but 7 is not TRACE.
        {16, INFO, true},
        {33, DEBUG, true},
        {16, DEBUG, true},
        {31, TRACE, false},
    };
    OwnedLogger owned(LogCreate(3, LOG_TO_DEBUGGER, "ZKLAUNCHER", &callbacks, nullptr));
    LauncherLogger* logger = owned.get();
    ASSERT_NE(logger, nullptr);
    for (const auto& c : cases) {
        g_debuggerMessages.clear();
        LogSetThreshold(logger, c.threshold);
        LogWrite(logger, c.level, "level %d\n", c.level);
        EXPECT_EQ(g_debuggerMessages.size(), c.written ? 1u : 0u)
            << "threshold " << c.threshold << " level " << c.level;
    }
}

TEST_F(RecordingLog, CreateCopiesTheCallbacksAndStoresItsArguments) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OwnedLogger owned(LogCreate(7, LOG_TO_DEBUGGER | LOG_TO_FILE, "NAME", &callbacks, file));
    LauncherLogger* logger = owned.get();
    ASSERT_NE(logger, nullptr);
    callbacks.debugPrintV = nullptr; // the logger keeps its own copy
    EXPECT_EQ(logger->threshold, 7);
    EXPECT_EQ(logger->sinks, static_cast<uint32_t>(LOG_TO_DEBUGGER | LOG_TO_FILE));
    EXPECT_STREQ(logger->name, "NAME");
    EXPECT_EQ(logger->file, file);
    LogWrite(logger, AUDIT, "AUDIT: x : copied\n");
    EXPECT_EQ(g_debuggerMessages, std::vector<std::string>{"AUDIT: x : copied\n"});
    fclose(file);
}

TEST_F(RecordingLog, CreateFailsWhenTheAllocationFails) {
    callbacks.allocate = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(LogCreate(3, LOG_TO_DEBUGGER, "ZKLAUNCHER", &callbacks, nullptr), nullptr);
}

TEST_F(RecordingLog, NullLoggerIsIgnored) {
    LogWrite(nullptr, AUDIT, "AUDIT: x : %s\n", "dropped");
    LogSetThreshold(nullptr, 64);
    EXPECT_TRUE(g_debuggerMessages.empty());
}

TEST_F(RecordingLog, DebuggerAndFileBothGetTheWholeMessage) {
    // One argument list serves two sinks: each must see the arguments from the start.
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OwnedLogger owned(LogCreate(3, LOG_TO_DEBUGGER | LOG_TO_FILE, "ZKLAUNCHER", &callbacks, file));
    LauncherLogger* logger = owned.get();
    ASSERT_NE(logger, nullptr);
    LogWrite(logger, ERROR, "ERROR: F : %s %d %ls\n", "text", 42, L"wide");
    ASSERT_EQ(g_debuggerMessages.size(), 1u);
    EXPECT_EQ(g_debuggerMessages[0], "ERROR: F : text 42 wide\n");
    fflush(file);
    rewind(file);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, file), nullptr);
    const std::string text = line;
    EXPECT_NE(text.find(":ZKLAUNCHER: ERROR: F : text 42 wide\n"), std::string::npos) << text;
    fclose(file);
}

TEST_F(RecordingLog, EmptyMessageReachesOnlyTheDebugger) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OwnedLogger owned(LogCreate(3, LOG_TO_DEBUGGER | LOG_TO_FILE, "ZKLAUNCHER", &callbacks, file));
    LauncherLogger* logger = owned.get();
    ASSERT_NE(logger, nullptr);
    LogWrite(logger, AUDIT, "%s", "");
    LogWrite(logger, AUDIT, "bad %y format");
    EXPECT_EQ(g_debuggerMessages, (std::vector<std::string>{"", "bad "}));
    EXPECT_EQ(ftell(file), 0L);
    fclose(file);
}

// ---- the process-wide log on a machine ----

class LauncherLogTest : public zktest::MachineTest {
protected:
    void SetUp() override {
        saved_ = g_launchOptions;
        g_launchOptions = {};
        zk::machine::Root(); // made now, so that a test can change its files first
    }

    void TearDown() override {
        CloseLauncherLog();
        g_launchOptions = saved_;
    }

    void StartLog(InstallType type) {
        g_launchOptions.installType = type;
        InitLauncherLog();
    }

    fs::path LogFolder() const { return machine.DriveC("Program Files/Ostrel/ZkLauncher"); }
    fs::path LogFile() const { return LogFolder() / "ZkLauncher.log"; }

    std::vector<std::string> DebugLines() const {
        std::vector<std::string> lines;
        std::ifstream in(machine.root() / "debug.log");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static void SetValue(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

private:
    LaunchOptions saved_;
};

TEST_F(LauncherLogTest, NoLoggerBeforeInitAndAfterClose) {
    EXPECT_EQ(GetLauncherLog(), nullptr);
    EXPECT_EQ(SetLogLevel(), static_cast<DWORD>(ERROR_NOT_READY));
    StartLog(FLEETX);
    LauncherLogger* logger = GetLauncherLog();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->threshold, 3);
    EXPECT_EQ(logger->sinks, static_cast<uint32_t>(LOG_TO_FILE));
    EXPECT_STREQ(logger->name, "ZKLAUNCHER");
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: T : before close\n");
    CloseLauncherLog();
    EXPECT_EQ(GetLauncherLog(), nullptr);
    EXPECT_EQ(SetLogLevel(), static_cast<DWORD>(ERROR_NOT_READY));
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: T : after close\n");
    // A logger kept from before the close must not reach the closed stream.
    LogWrite(logger, AUDIT, "AUDIT: T : through an old pointer\n");
    const std::string content = ReadFile(LogFile());
    EXPECT_NE(content.find("before close"), std::string::npos);
    EXPECT_EQ(content.find("after close"), std::string::npos);
    EXPECT_EQ(content.find("old pointer"), std::string::npos);
}

TEST_F(LauncherLogTest, SinkFollowsTheInstallType) {
    const std::vector<std::pair<InstallType, uint32_t>> cases = {
        {FLEETX, LOG_TO_FILE},
        {GUESTKIT, LOG_TO_HYPERVISOR},
        {INSTALL_TYPE_NONE, LOG_TO_HYPERVISOR},
    };
    for (const auto& [type, sinks] : cases) {
        StartLog(type);
        ASSERT_NE(GetLauncherLog(), nullptr) << type;
        EXPECT_EQ(GetLauncherLog()->sinks, sinks) << type;
        EXPECT_EQ(GetLauncherLog()->file != nullptr, type == FLEETX) << type;
        CloseLauncherLog();
    }
}

TEST_F(LauncherLogTest, FileLineHasTheUtcTimeTheProcessAndTheName) {
    // A zone far from UTC shows a local time at once.
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone != nullptr ? zone : "";
    setenv("TZ", "ZKT-09", 1);
    tzset();
    StartLog(FLEETX);
    const time_t before = time(nullptr);
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : Sensor is already installed\n");
    const time_t after = time(nullptr);
    CloseLauncherLog();
    if (zone != nullptr) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    const std::string content = ReadFile(LogFile());
    const std::regex line(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.00Z:\[PID\]-(\d+) )"
                          R"(:ZKLAUNCHER: AUDIT: main : Sensor is already installed\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(content, match, line)) << content;
    tm stamp = {};
    stamp.tm_year = std::stoi(match[1]) - 1900;
    stamp.tm_mon = std::stoi(match[2]) - 1;
    stamp.tm_mday = std::stoi(match[3]);
    stamp.tm_hour = std::stoi(match[4]);
    stamp.tm_min = std::stoi(match[5]);
    stamp.tm_sec = std::stoi(match[6]);
    const time_t written = timegm(&stamp);
    EXPECT_GE(written, before) << content;
    EXPECT_LE(written, after) << content;
    EXPECT_EQ(std::stol(match[7]), static_cast<long>(getpid()));
}

TEST_F(LauncherLogTest, FileLineIsCutAt255Characters) {
    StartLog(FLEETX);
    const std::string longText(400, 'x');
    LogWrite(GetLauncherLog(), ERROR, "ERROR: F : %s\n", longText.c_str());
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: F : next\n");
    CloseLauncherLog();
    const std::string content = ReadFile(LogFile());
    ASSERT_GT(content.size(), 255u);
    // The cut line lost its newline, so the next line follows it directly.
    const std::string prefix =
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.00Z:\[PID\]-\d+ :ZKLAUNCHER: )";
    EXPECT_TRUE(std::regex_match(content.substr(0, 255), std::regex(prefix + "ERROR: F : x+")))
        << content;
    EXPECT_TRUE(std::regex_match(content.substr(255), std::regex(prefix + "AUDIT: F : next\n")))
        << content;
}

TEST_F(LauncherLogTest, FleetxAppendsToAnExistingLog) {
    WriteFile(LogFile(), "an earlier run\n");
    StartLog(FLEETX);
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : second run\n");
    CloseLauncherLog();
    StartLog(FLEETX);
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : third run\n");
    CloseLauncherLog();
    const std::string content = ReadFile(LogFile());
    ASSERT_EQ(content.rfind("an earlier run\n", 0), 0u) << content;
    const size_t second = content.find("AUDIT: main : second run\n");
    const size_t third = content.find("AUDIT: main : third run\n");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(second, third);
}

TEST_F(LauncherLogTest, MissingLogFolderIsCreated) {
    fs::remove_all(LogFolder());
    StartLog(FLEETX);
    ASSERT_NE(GetLauncherLog(), nullptr);
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : fresh folder\n");
    CloseLauncherLog();
    EXPECT_NE(ReadFile(LogFile()).find("fresh folder"), std::string::npos);
}

TEST_F(LauncherLogTest, FolderThatCannotBeMadeLeavesNoLogger) {
    fs::remove_all(machine.DriveC("Program Files/Ostrel"));
    StartLog(FLEETX);
    EXPECT_EQ(GetLauncherLog(), nullptr);
    EXPECT_EQ(SetLogLevel(), static_cast<DWORD>(ERROR_NOT_READY));
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : nowhere\n");
    EXPECT_FALSE(fs::exists(LogFolder()));
}

// ProgramFiles set to C:\<dirs> of `length` characters, with C:\<dirs>\Ostrel made on the host.
std::string LongProgramFiles(const zktest::FreshMachine& machine, size_t length) {
    const std::string first(100, 'a');
    const std::string second(length - 3 - first.size() - 1, 'b');
    fs::create_directories(machine.DriveC(first + "/" + second + "/Ostrel"));
    const std::string windowsPath = "C:\\" + first + "\\" + second;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "ProgramFiles", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(windowsPath.c_str()),
                             static_cast<DWORD>(windowsPath.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return first + "/" + second;
}

TEST_F(LauncherLogTest, FilePathTooLongRemovesTheNewFolderAndLeavesNoLogger) {
    // 229 + "\Ostrel\ZkLauncher\" fits in 260, the file name after it does not.
    const std::string programFiles = LongProgramFiles(machine, 229);
    StartLog(FLEETX);
    EXPECT_EQ(GetLauncherLog(), nullptr);
    EXPECT_TRUE(fs::exists(machine.DriveC(programFiles + "/Ostrel")));
    EXPECT_FALSE(fs::exists(machine.DriveC(programFiles + "/Ostrel/ZkLauncher")));
}

TEST_F(LauncherLogTest, FilePathTooLongKeepsAFolderThatHoldsFiles) {
    const std::string programFiles = LongProgramFiles(machine, 229);
    const fs::path folder = machine.DriveC(programFiles + "/Ostrel/ZkLauncher");
    fs::create_directories(folder);
    WriteFile(folder / "other.txt", "kept");
    StartLog(FLEETX);
    EXPECT_EQ(GetLauncherLog(), nullptr);
    EXPECT_EQ(ReadFile(folder / "other.txt"), "kept");
}

TEST_F(LauncherLogTest, PathsMustFitIn260Characters) {
    const std::vector<std::pair<size_t, bool>> cases = {
        {300, false}, // %ProgramFiles% itself does not fit
        {241, false}, // the folder needs 261 with its NUL
        {240, false}, // the folder fits, the file path does not
        {226, true},  // the file path needs exactly 260 with its NUL
    };
    for (const auto& [length, opens] : cases) {
        LongProgramFiles(machine, length);
        StartLog(FLEETX);
        EXPECT_EQ(GetLauncherLog() != nullptr, opens) << length;
        CloseLauncherLog();
    }
}

TEST_F(LauncherLogTest, UnopenableFileFallsBackToTheDebugger) {
    fs::create_directories(LogFile()); // a folder where the file should be
    StartLog(FLEETX);
    ASSERT_NE(GetLauncherLog(), nullptr);
    EXPECT_EQ(GetLauncherLog()->sinks, static_cast<uint32_t>(LOG_TO_DEBUGGER));
    EXPECT_EQ(GetLauncherLog()->file, nullptr);
    LogWrite(GetLauncherLog(), AUDIT, "AUDIT: main : to the debugger\n");
    const std::vector<std::string> lines = DebugLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("AUDIT: main : to the debugger"), std::string::npos)
        << lines.back();
}

TEST_F(LauncherLogTest, DebuggerGetsTheMessageAloneCutAt259) {
    const PlatformCallbacks callbacks = MakeLogCallbacks();
    OwnedLogger owned(LogCreate(3, LOG_TO_DEBUGGER, "ZKLAUNCHER", &callbacks, nullptr));
    LauncherLogger* logger = owned.get();
    ASSERT_NE(logger, nullptr);
    const std::string longText(300, 'y');
    LogWrite(logger, AUDIT, "%s", longText.c_str());
    LogWrite(logger, AUDIT, "AUDIT: F : short %u", 5u);
    const std::vector<std::string> lines = DebugLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(lines[0], pid + " " + std::string(259, 'y'));
    EXPECT_EQ(lines[1], pid + " AUDIT: F : short 5");
}

// ---- the threshold from the registry ----

struct LevelCase {
    const char* what;
    DWORD type;
    std::vector<BYTE> data; // empty: the value is not set
    DWORD result;
    int32_t threshold;
};

std::vector<BYTE> Dword(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

TEST_F(LauncherLogTest, RegistryLevelIsTakenOrRefused) {
    const std::vector<LevelCase> cases = {
        {"5 admits WARN", REG_DWORD, Dword(5), ERROR_SUCCESS, 5},
        {"64 admits every level", REG_DWORD, Dword(64), ERROR_SUCCESS, 64},
        {"1", REG_DWORD, Dword(1), ERROR_SUCCESS, 1},
        {"0 is refused", REG_DWORD, Dword(0), ERROR_INVALID_DATA, 3},
        {"65 is refused", REG_DWORD, Dword(65), ERROR_INVALID_DATA, 3},
        {"all bits set is refused", REG_DWORD, Dword(0xFFFFFFFF), ERROR_INVALID_DATA, 3},
        {"missing value", REG_NONE, {}, ERROR_FILE_NOT_FOUND, 3},
        // The type is not looked at: four bytes of any type count, longer data does not fit.
        {"binary of four bytes", REG_BINARY, {16, 0, 0, 0}, ERROR_SUCCESS, 16},
        {"shorter binary leaves the rest zero", REG_BINARY, {8}, ERROR_SUCCESS, 8},
        {"quad word does not fit", REG_QWORD, {5, 0, 0, 0, 0, 0, 0, 0}, ERROR_MORE_DATA, 3},
        {"long string does not fit", REG_SZ, {'1', '6', '6', '6', '6', 0}, ERROR_MORE_DATA, 3},
        {"short string is read as bytes", REG_SZ, {'1', 0}, ERROR_SUCCESS, '1'},
    };
    const DWORD unrelated = 1;
    for (const auto& c : cases) {
        // The key exists in every case: it holds another value.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
        SetValue("DisableZKInstall", REG_DWORD, &unrelated, sizeof unrelated);
        if (!c.data.empty()) {
            SetValue("launcher_log_level", c.type, c.data.data(),
                     static_cast<DWORD>(c.data.size()));
        }
        StartLog(FLEETX);
        EXPECT_EQ(SetLogLevel(), c.result) << c.what;
        ASSERT_NE(GetLauncherLog(), nullptr);
        EXPECT_EQ(GetLauncherLog()->threshold, c.threshold) << c.what;
        CloseLauncherLog();
    }
}

TEST_F(LauncherLogTest, MissingKeyReturnsTheRegistryError) {
    StartLog(FLEETX);
    EXPECT_EQ(SetLogLevel(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetLauncherLog()->threshold, 3);
    CloseLauncherLog();
    // At the initial threshold the failure leaves no trace.
    EXPECT_EQ(ReadFile(LogFile()), "");
}

TEST_F(LauncherLogTest, ReadFailureIsLoggedOnceTheThresholdAdmitsDebug) {
    StartLog(FLEETX);
    LogSetThreshold(GetLauncherLog(), DEBUG);
    EXPECT_EQ(SetLogLevel(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseLauncherLog();
    const std::string content = ReadFile(LogFile());
    EXPECT_NE(content.find(":ZKLAUNCHER: DEBUG: SetLogLevel : Failed to read key "
                           "launcher_log_level from registry error code 2\n"),
              std::string::npos)
        << content;
}

TEST_F(LauncherLogTest, ReadRegistryValueReportsOpenAndQueryErrors) {
    const DWORD value = 0x1234;
    SetValue("number", REG_DWORD, &value, sizeof value);
    DWORD data = 0;
    DWORD size = sizeof data;
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, "number",
                                reinterpret_cast<BYTE*>(&data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, value);
    EXPECT_EQ(size, sizeof data);
    size = sizeof data;
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\NoSuchKey", "number",
                                reinterpret_cast<BYTE*>(&data), &size),
              ERROR_FILE_NOT_FOUND);
    BYTE small[2];
    size = sizeof small;
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, "number", small, &size),
              ERROR_MORE_DATA);
}

} // namespace
