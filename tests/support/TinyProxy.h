// tinyproxy on a loopback port, as the named proxy of a test. Its log shows every request it
// served, CONNECT requests included.
#pragma once

#include "tests/support/ServerProcess.h"

namespace zktest {

class TinyProxy : public ServerProcess {
public:
    TinyProxy();
    int port() const { return port_; }
    std::string Log() const { return ReadTextFile(folder() / "tinyproxy.log"); }

private:
    void StartOnFreshPort();
    int port_ = 0;
};

} // namespace zktest
