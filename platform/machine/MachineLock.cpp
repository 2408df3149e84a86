#include "platform/machine/MachineLock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/machine/Machine.h"

namespace zk::machine {

namespace {

struct LockState {
    std::recursive_mutex mutex;
    int depth = 0;
    int fd = -1;
    std::string root; // the machine the open lock file belongs to
};

// Never destroyed: handles closed during exit may still take the lock.
LockState& State() {
    static LockState* state = new LockState;
    return *state;
}

} // namespace

MachineLock::MachineLock() {
    LockState& state = State();
    state.mutex.lock();
    if (state.depth > 0) {
        ++state.depth;
        held_ = true;
        return;
    }
    std::string root = Root().string();
    if (state.fd >= 0 && state.root != root) {
        close(state.fd);
        state.fd = -1;
    }
    if (state.fd < 0) {
        std::string file = root + "/objects/machine.lock";
        state.fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        state.root = root;
    }
    int result = -1;
    if (state.fd >= 0) {
        do {
            result = flock(state.fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
    }
    if (result != 0) {
        state.mutex.unlock();
        return;
    }
    state.depth = 1;
    held_ = true;
}

MachineLock::~MachineLock() {
    if (!held_) {
        return;
    }
    LockState& state = State();
    if (--state.depth == 0) {
        flock(state.fd, LOCK_UN);
    }
    state.mutex.unlock();
}

} // namespace zk::machine
