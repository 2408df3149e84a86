// Windows Installer's one-installation-at-a-time rule, machine-wide: held while a product is
// installed or removed.
#pragma once

#include <windows.h>

namespace zk::msi {

class InstallerLock {
public:
    InstallerLock();
    ~InstallerLock();
    InstallerLock(const InstallerLock&) = delete;
    InstallerLock& operator=(const InstallerLock&) = delete;

    // ERROR_SUCCESS, ERROR_INSTALL_ALREADY_RUNNING while another process installs, or the error
    // that kept the lock from being made.
    UINT result() const { return result_; }

private:
    HANDLE mutex_ = nullptr;
    UINT result_ = ERROR_SUCCESS;
};

} // namespace zk::msi
