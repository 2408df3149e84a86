#include "tests/support/Process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zktest {

namespace {
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    void CloseEnd(int i) {
        if (fds[i] >= 0)
            close(fds[i]);
        fds[i] = -1;
    }
};

std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        if (extraEnv.count(name) == 0)
            env.push_back(text);
    }
    for (const auto& [name, value] : extraEnv)
        if (!value.empty())
            env.push_back(name + "=" + value);
    return env;
}
} // namespace

std::string BinPath(const std::string& program) {
    return std::string(ZK_BIN_DIR) + "/" + program;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv,
                         const std::string& input) {
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = BuildEnvironment(extraEnv);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    in.CloseEnd(0);
    out.CloseEnd(1);
    err.CloseEnd(1);

    // Feed the input and drain both outputs together, so that no pipe fills up and stalls the
    // child.
    ProcessResult result;
    size_t written = 0;
    if (input.empty())
        in.CloseEnd(1);
    signal(SIGPIPE, SIG_IGN);
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        for (int fd : {out.fds[0], err.fds[0]})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        if (in.fds[1] >= 0)
            fds[n++] = {in.fds[1], POLLOUT, 0};
        if (poll(fds, n, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in.fds[1]) {
                ssize_t w = write(in.fds[1], input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                if (w < 0 || written == input.size())
                    in.CloseEnd(1);
                continue;
            }
            char buffer[4096];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == out.fds[0];
            if (r > 0) {
                (isOut ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            } else {
                isOut ? out.CloseEnd(0) : err.CloseEnd(0);
            }
        }
    }
    in.CloseEnd(1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProcessResult RunLauncher(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extraEnv) {
    return RunProcess(BinPath("ZkLauncher"), args, extraEnv);
}

ProcessResult RunZkMachine(const std::vector<std::string>& args, const std::string& input) {
    return RunProcess(BinPath("zkmachine"), args, {}, input);
}

ProcessResult RunZkCheck(const std::vector<std::string>& args) {
    return RunProcess(BinPath("zkcheck"), args);
}

} // namespace zktest
