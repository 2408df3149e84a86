#include "platform/msi/InstallerLock.h"

#include "platform/msi/InstallJournal.h"

namespace zk::msi {

InstallerLock::InstallerLock() {
    // The mutex Windows Installer holds while it executes an installation.
    mutex_ = CreateMutexW(nullptr, FALSE, L"Global\\_MSIExecute");
    DWORD error = GetLastError();
    if (mutex_ == nullptr) {
        result_ = error == ERROR_SUCCESS ? ERROR_INSTALL_FAILURE : error;
    } else if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
        result_ = ERROR_INSTALL_ALREADY_RUNNING;
    } else {
        RecoverInterruptedInstallations();
    }
}

InstallerLock::~InstallerLock() {
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

} // namespace zk::msi
