// The machine-wide lock: one process at a time decides "new or existing" for named objects and
// checks share modes, so that two processes never both win a race the Windows kernel decides
// atomically. Held for short stretches only; reentrant within a process.
#pragma once

namespace zk::machine {

class MachineLock {
public:
    MachineLock();
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // False when the lock file could not be opened (the machine is unusable).
    bool held() const { return held_; }

private:
    bool held_ = false;
};

} // namespace zk::machine
