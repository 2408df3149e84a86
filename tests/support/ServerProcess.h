// A server program started by a test on loopback ports, in a temporary folder of its own that
// holds its configuration, pid and log files. Stopping it (also from the destructor, so a failed
// assertion still cleans up) ends the process and removes the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zktest {

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreeLoopbackPort();

// A port on 127.0.0.1 that refuses connections for as long as this object lives: it is bound
// but never listened on, so no other server can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class ServerProcess {
public:
    explicit ServerProcess(const std::string& prefix);
    virtual ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    void Stop();

protected:
    // Starts `argv` and waits until every port in `ports` accepts connections; throws with the
    // text of `logFile` when the program ends or the ports stay closed.
    void Start(const std::vector<std::string>& argv, const std::vector<int>& ports,
               const std::filesystem::path& logFile);

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

std::string ReadTextFile(const std::filesystem::path& path);
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

} // namespace zktest
