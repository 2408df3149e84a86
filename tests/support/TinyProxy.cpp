#include "tests/support/TinyProxy.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace zktest {

TinyProxy::TinyProxy() : ServerProcess("zktinyproxy") {
    // As for nginx: a port found free may be taken before tinyproxy binds it.
    for (int attempt = 1;; ++attempt) {
        try {
            StartOnFreshPort();
            return;
        } catch (const std::exception&) {
            if (attempt == 3)
                throw;
        }
    }
}

void TinyProxy::StartOnFreshPort() {
    port_ = FreeLoopbackPort();
    const std::string dir = folder().string();
    std::string config = "Port " + std::to_string(port_) +
                         "\nListen 127.0.0.1\nAllow 127.0.0.1\nMaxClients 16\n"
                         "Timeout 30\nLogLevel Info\n"
                         "LogFile \"" +
                         dir + "/tinyproxy.log\"\nPidFile \"" + dir + "/tinyproxy.pid\"\n";
    // Run as the test's own user: tinyproxy would otherwise switch to an unprivileged one.
    if (const passwd* user = getpwuid(geteuid()))
        config += std::string("User ") + user->pw_name + "\n";
    if (const group* primary = getgrgid(getegid()))
        config += std::string("Group ") + primary->gr_name + "\n";
    WriteTextFile(folder() / "tinyproxy.conf", config);
    Start({"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, {port_}, folder() / "tinyproxy.log");
}

} // namespace zktest
