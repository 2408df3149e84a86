// A program that keeps running beside the test: its standard input stays open until the test
// closes it, and its output is read line by line.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zktest {

class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extraEnv = {});
    ~BackgroundProcess(); // kills the program if it still runs
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The next line it printed, without the newline; empty once its output has ended.
    std::string ReadLine();
    // Ends its input, then waits for it: the exit status.
    int CloseInputAndWait();
    // SIGKILL, then waits: what a crash looks like to the machine.
    void Kill();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace zktest
