// The VM's state files: guest-info variables, the log's lines, and the commands that use them.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hypervisor/GuestInfoStore.h"
#include "platform/hypervisor/RpciServer.h"
#include "platform/hypervisor/TextEscape.h"
#include "platform/hypervisor/VmFiles.h"
#include "platform/hypervisor/VmLog.h"
#include "tests/support/FreshMachine.h"

namespace zktest {
namespace {

using zk::hypervisor::GuestInfoStore;

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VmStateTest : public MachineTest {
protected:
    std::filesystem::path vm = zk::hypervisor::VmDirectory();
    std::filesystem::path db = zk::hypervisor::GuestInfoDbPath(vm);
};

TEST_F(VmStateTest, StoreKeepsAnyBytesUnderCaseSensitiveNames) {
    GuestInfoStore store(db);
    const std::string bytes("a\0b\nc\xFF", 6);
    store.Set("Zk.Var", bytes);
    store.Set("zk.var", "lower");
    store.Set("Empty", "");
    EXPECT_EQ(store.Get("Zk.Var"), std::optional<std::string>(bytes));
    EXPECT_EQ(store.Get("zk.var"), std::optional<std::string>("lower"));
    EXPECT_EQ(store.Get("ZK.VAR"), std::nullopt);
    EXPECT_EQ(store.Get("Empty"), std::optional<std::string>("")); // empty is not missing
    store.Set("zk.var", "again");
    EXPECT_EQ(GuestInfoStore(db).Get("zk.var"), std::optional<std::string>("again"));
    EXPECT_TRUE(store.Unset("zk.var"));
    EXPECT_FALSE(store.Unset("zk.var"));
    std::vector<std::pair<std::string, std::string>> expected = {{"Empty", ""}, {"Zk.Var", bytes}};
    EXPECT_EQ(store.List(), expected);
}

TEST_F(VmStateTest, StoreTakesWritesFromSeveralProcessesAtOnce) {
    constexpr int PROCESSES = 4;
    constexpr int EACH = 25;
    GuestInfoStore(db).Set("seed", "1");
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            try {
                GuestInfoStore store(db);
                for (int i = 0; i < EACH; ++i)
                    store.Set("p" + std::to_string(p) + "." + std::to_string(i), std::to_string(i));
            } catch (...) {
                failures = 1;
            }
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(GuestInfoStore(db).List().size(), size_t{PROCESSES * EACH + 1});
}

TEST_F(VmStateTest, CommandsAnswerAsTheGuestExpects) {
    struct Case {
        std::string command;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"info-get guestinfo.Zk.Var", "0 No value found"},
        {"info-set guestinfo.Zk.Var 3013", "1 "},
        {"info-get guestinfo.Zk.Var", "1 3013"},
        {"info-get guestinfo.zk.var", "0 No value found"},
        {"info-set guestinfo.Zk.Var with blanks ", "1 "},
        {"info-get guestinfo.Zk.Var", "1 with blanks "},
        {"info-set guestinfo.Zk.Var ", "1 "},
        {"info-get guestinfo.Zk.Var", "1 "},
        {"info-set guestinfo.Zk.Var", "0 Expected a variable name, a blank and a value"},
        {"info-set guestinfo. v", "0 Expected a variable name, a blank and a value"},
        {"info-get other.key", "0 Unknown key: only guestinfo variables are served"},
        {"info-set other.key v", "0 Unknown key: only guestinfo variables are served"},
        {"INFO-GET guestinfo.Zk.Var", "0 Unknown command"},
        {"info-getguestinfo.Zk.Var", "0 Unknown command"},
        {"tools.set.version 1", "0 Unknown command"},
        {"", "0 Unknown command"},
        {"log a record", "1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(zk::hypervisor::ExecuteRpci(c.command, vm), c.reply);
    }
    // The value is stored without the guestinfo. prefix, under the name the management side uses.
    EXPECT_EQ(GuestInfoStore(db).Get("Zk.Var"), std::optional<std::string>(""));
}

TEST_F(VmStateTest, LogRecordsBecomeOneTimestampedLineEach) {
    for (const char* record : {"first\n", "second", "third\nline\n"})
        EXPECT_EQ(zk::hypervisor::ExecuteRpci(std::string("log ") + record, vm), "1 ");
    std::string text = ReadFile(zk::hypervisor::VmLogPath(vm));
    std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z (.*))");
    std::vector<std::string> records;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(l, match, line)) << l;
        records.push_back(match[1]);
    }
    EXPECT_EQ(records, (std::vector<std::string>{"first", "second", "third\\nline"}));
}

TEST(VmLogTextTest, RecordLineDropsTheTrailingNewlineAndNulAndEscapesTheRest) {
    struct Case {
        std::string record;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"abc\n", "abc"},
        {std::string("abc\n\0", 5), "abc"},
        {std::string("cut at 255\0", 11), "cut at 255"},
        {"abc\r\n", "abc"},
        {"abc\n\n", "abc\\n"},
        {"a\tb\x01\x7F", "a\\tb\\x01\\x7f"},
        {std::string("mid\0dle", 7), "mid\\x00dle"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(zk::hypervisor::RecordLineText(c.record), c.line);
    }
}

TEST(VmLogTextTest, TimeIsUtcWithMilliseconds) {
    using namespace std::chrono;
    sys_days day = year{2024} / March / 5;
    auto time = day + hours{14} + minutes{7} + seconds{9} + milliseconds{45};
    EXPECT_EQ(zk::hypervisor::FormatVmLogTime(time), "2024-03-05T14:07:09.045Z");
    EXPECT_EQ(zk::hypervisor::FormatVmLogTime(sys_days{year{1999} / December / 31}),
              "1999-12-31T00:00:00.000Z");
}

TEST(TextEscapeTest, UnescapeUndoesEscapeAndRefusesBrokenEscapes) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte)
        every += static_cast<char>(byte);
    EXPECT_EQ(zk::hypervisor::UnescapeControl(zk::hypervisor::EscapeControl(every)),
              std::optional<std::string>(every));
    for (const char* broken : {"\\", "a\\", "\\q", "\\x", "\\x4", "\\xg0"})
        EXPECT_EQ(zk::hypervisor::UnescapeControl(broken), std::nullopt) << broken;
}

} // namespace
} // namespace zktest
