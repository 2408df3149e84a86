// The machine root: chosen by ZK_MACHINE (or a per-user default) and created on first use.
#include "platform/machine/Machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/MachineDefaults.h"
#include "platform/machine/RegistryStore.h"

namespace zk::machine {

namespace {
std::mutex gRootMutex;
std::optional<std::filesystem::path> gRoot;

constexpr const char* kStoreName = "registry.db";
constexpr const char* kStoreInProgress = "registry.db.creating";

std::filesystem::path DefaultRoot() {
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        std::error_code ec;
        std::filesystem::path base = home != nullptr ? std::filesystem::path(home)
                                                     : std::filesystem::temp_directory_path(ec);
        data = base / ".local" / "share";
    }
    return data / "zkmachine" / "default";
}

[[noreturn]] void Refuse(const std::string& message) {
    std::fprintf(stderr, "ZK_MACHINE: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

// Holds an exclusive lock on the root folder, so that one process fills a new machine while
// the others wait for it.
class RootLock {
public:
    explicit RootLock(const std::filesystem::path& root) {
        fd_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RootLock() {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Fills the machine; the registry comes into place last, under its final name, so a machine
// whose registry.db exists is complete.
bool Populate(const std::filesystem::path& root, std::string& error) {
    if (!CreateDefaultFolders(root, error))
        return false;
    std::filesystem::path inProgress = root / kStoreInProgress;
    std::error_code ec;
    std::filesystem::remove(inProgress, ec); // left over by a process that died while creating
    std::filesystem::remove(root / (std::string(kStoreInProgress) + "-wal"), ec);
    std::filesystem::remove(root / (std::string(kStoreInProgress) + "-shm"), ec);
    LONG status;
    {
        std::unique_ptr<RegistryStore> store;
        status = RegistryStore::Create(inProgress, store);
        if (status == ERROR_SUCCESS)
            status = WriteDefaultRegistry(*store, DefaultComputerName(root));
    } // closing the store folds its write-ahead log into the file
    if (status != ERROR_SUCCESS) {
        std::filesystem::remove(inProgress, ec);
        error = "cannot create the registry of " + root.string() + " (error " +
                std::to_string(status) + ")";
        return false;
    }
    int fd = open(inProgress.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (!synced) {
        error = "cannot write " + inProgress.string() + ": " + std::strerror(errno);
        return false;
    }
    std::filesystem::rename(inProgress, root / kStoreName, ec);
    if (ec) {
        error = "cannot create " + (root / kStoreName).string() + ": " + ec.message();
        return false;
    }
    return true;
}
} // namespace

bool EnsureCreated(const std::filesystem::path& root, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(root / kStoreName, ec))
        return true;
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create the machine root " + root.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!std::filesystem::is_directory(root, ec)) {
        error = "the machine root " + root.string() + " is not a folder";
        return false;
    }
    RootLock lock(root);
    if (!lock.held()) {
        error = "cannot lock the machine root " + root.string() + ": " + std::strerror(errno);
        return false;
    }
    if (std::filesystem::is_regular_file(root / kStoreName, ec))
        return true; // another process finished it while this one waited
    return Populate(root, error);
}

const std::filesystem::path& Root() {
    std::lock_guard lock(gRootMutex);
    if (gRoot)
        return *gRoot;
    std::filesystem::path root;
    const char* named = std::getenv("ZK_MACHINE");
    std::error_code ec;
    if (named != nullptr && named[0] != '\0') {
        root = std::filesystem::absolute(named, ec).lexically_normal();
        if (!root.has_filename())
            root = root.parent_path(); // a trailing slash
        if (root == root.root_path())
            Refuse("the machine root cannot be the file system's root");
        if (!std::filesystem::is_directory(root.parent_path(), ec))
            Refuse("cannot use the machine root " + root.string() + ": its parent folder " +
                   root.parent_path().string() + " does not exist");
    } else {
        root = DefaultRoot();
        std::filesystem::create_directories(root.parent_path(), ec);
        if (ec)
            Refuse("cannot create " + root.parent_path().string() + ": " + ec.message());
    }
    std::string error;
    if (!EnsureCreated(root, error))
        Refuse(error);
    gRoot = root;
    return *gRoot;
}

void ResetForTests() {
    std::lock_guard lock(gRootMutex);
    gRoot.reset();
}

} // namespace zk::machine
