#include "tests/support/NginxServer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zktest {

namespace {
// nginx's workers take the user of the master's "user" directive; naming the test's own user
// keeps them able to read the test's folder (the directive is ignored when not run as root).
std::string UserDirective() {
    const passwd* user = getpwuid(geteuid());
    const group* primary = getgrgid(getegid());
    if (user == nullptr || primary == nullptr)
        return {};
    return std::string("user ") + user->pw_name + " " + primary->gr_name + ";\n";
}
} // namespace

NginxServer::NginxServer(const std::vector<NginxSite>& sites, int backendPort)
    : ServerProcess("zknginx") {
    // A port found free may be taken by another test before nginx binds it: try fresh ports.
    for (int attempt = 1;; ++attempt) {
        try {
            StartWithFreshPorts(sites, backendPort);
            return;
        } catch (const std::exception&) {
            if (attempt == 3)
                throw;
        }
    }
}

void NginxServer::StartWithFreshPorts(const std::vector<NginxSite>& sites, int backendPort) {
    ports_.clear();
    const std::string dir = folder().string();
    std::filesystem::create_directories(DocumentRoot() / "chunked");
    std::filesystem::create_directories(folder() / "temp");
    std::string config = UserDirective() +
                         "daemon off;\nmaster_process on;\nworker_processes 1;\n"
                         "pid " +
                         dir + "/nginx.pid;\nerror_log " + dir +
                         "/error.log warn;\n"
                         "events { worker_connections 64; }\nhttp {\n"
                         "  default_type application/octet-stream;\n"
                         "  log_format zk '$server_port \"$request\" $status \"$http_user_agent\" "
                         "\"$http_accept\" $ssl_protocol';\n"
                         "  access_log " +
                         dir + "/access.log zk;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        config += std::string("  ") + temp + "_temp_path " + dir + "/temp/" + temp + ";\n";
    std::vector<int> ports;
    for (const NginxSite& site : sites) {
        const int port = FreeLoopbackPort();
        ports_[site.name] = port;
        ports.push_back(port);
        config += "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                  " ssl;\n"
                  "    server_name localhost;\n"
                  "    ssl_certificate " +
                  site.certificate.certificatePath +
                  ";\n"
                  "    ssl_certificate_key " +
                  site.certificate.keyPath +
                  ";\n"
                  "    ssl_protocols " +
                  site.protocols +
                  ";\n"
                  "    root " +
                  DocumentRoot().string() +
                  ";\n"
                  "    location /chunked/ { ssi on; ssi_types *; }\n";
        if (backendPort != 0)
            config += "    location /truncated/ { proxy_pass http://127.0.0.1:" +
                      std::to_string(backendPort) + "; proxy_buffering off; }\n";
        config += "  }\n";
    }
    config += "}\n";
    WriteTextFile(folder() / "nginx.conf", config);
    Start({"nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"}, ports,
          folder() / "error.log");
}

std::string NginxServer::AccessLogHaving(const std::string& text) const {
    std::string log = AccessLog();
    for (int attempt = 0; attempt < 250 && log.find(text) == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = AccessLog();
    }
    return log;
}

std::string NginxServer::Url(const std::string& site, const std::string& path) const {
    return "https://localhost:" + std::to_string(Port(site)) + path;
}

struct TruncatingBackend::State {
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    size_t announced = 0;
    size_t sent = 0;
};

namespace {
void Serve(int client, size_t announced, size_t sent) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fd = {client, POLLIN, 0};
        if (poll(&fd, 1, 2000) <= 0)
            return;
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<size_t>(got));
    }
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Length: " +
                           std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
    response.append(sent, 'z');
    size_t done = 0;
    while (done < response.size()) {
        const ssize_t wrote = write(client, response.data() + done, response.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<size_t>(wrote);
    }
}
} // namespace

TruncatingBackend::TruncatingBackend(size_t announced, size_t sent) : state_(new State) {
    state_->announced = announced;
    state_->sent = sent;
    state_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (state_->listener < 0 ||
        bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state_->listener, 8) != 0 ||
        getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (state_->listener >= 0)
            close(state_->listener);
        delete state_;
        throw std::runtime_error("cannot start the truncating backend");
    }
    port_ = ntohs(address.sin_port);
    State* state = state_;
    state_->thread = std::thread([state] {
        while (!state->stop) {
            pollfd fd = {state->listener, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            const int client = accept4(state->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            Serve(client, state->announced, state->sent);
            close(client);
        }
    });
}

TruncatingBackend::~TruncatingBackend() {
    state_->stop = true;
    state_->thread.join();
    close(state_->listener);
    delete state_;
}

} // namespace zktest
