// OutputDebugStringA: one record per call in the machine's debug.log, also from processes
// writing at once.
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/FreshMachine.h"

namespace {

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class DebugOutputTest : public zktest::MachineTest {
protected:
    std::filesystem::path Log() const { return machine.root() / "debug.log"; }
    std::string Pid() const { return std::to_string(getpid()); }
};

TEST_F(DebugOutputTest, EachCallIsOneRecordWithTheProcessId) {
    struct Case {
        const char* text;
        std::vector<std::string> lines; // after the pid and a blank
    };
    const Case cases[] = {
        {"AUDIT: main : ZK launcher starting up\n", {"AUDIT: main : ZK launcher starting up"}},
        {"no newline", {"no newline"}},
        {"", {""}},
        {"windows line\r\n", {"windows line"}},
        {"first\nsecond\n", {"first", "\tsecond"}},
        {"a\n\nb", {"a", "\t", "\tb"}},
        {"ends with two\n\n", {"ends with two", "\t"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(Log());
        OutputDebugStringA(c.text);
        std::vector<std::string> lines = Lines(Log());
        ASSERT_EQ(c.lines.size(), lines.size()) << c.text;
        EXPECT_EQ(Pid() + " " + c.lines[0], lines[0]) << c.text;
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(c.lines[i], lines[i]) << c.text;
    }
}

TEST_F(DebugOutputTest, RecordsAreAppendedAndTheLastErrorIsKept) {
    OutputDebugStringA("one\n");
    SetLastError(0xdeadbeef);
    OutputDebugStringA("two\n");
    OutputDebugStringA(nullptr);
    EXPECT_EQ(0xdeadbeefu, GetLastError());
    EXPECT_EQ((std::vector<std::string>{Pid() + " one", Pid() + " two"}), Lines(Log()));
}

TEST_F(DebugOutputTest, ProcessesWritingAtOnceNeverMixTheirRecords) {
    const int kProcesses = 4, kRecords = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kRecords; ++i) {
                std::string text =
                    "record " + std::to_string(i) + std::string(150, 'x') + "\nmore\n";
                OutputDebugStringA(text.c_str());
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    std::map<std::string, int> records; // pid -> next expected record number
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        records[std::to_string(pid)] = 0;
    }
    std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(static_cast<size_t>(2 * kProcesses * kRecords), lines.size());
    for (size_t i = 0; i < lines.size(); i += 2) {
        std::istringstream first(lines[i]);
        std::string pid, word;
        int number = -1;
        first >> pid >> word >> number;
        ASSERT_EQ(1u, records.count(pid)) << lines[i];
        EXPECT_EQ(records[pid]++, number) << "records of one process out of order";
        EXPECT_EQ("\tmore", lines[i + 1]) << "a continuation must follow its record";
    }
    for (const auto& [pid, count] : records)
        EXPECT_EQ(kRecords, count) << pid;
}

} // namespace
