// A launcher process's state on a fresh machine: the install type, the log (every level
// admitted) and guest info, plus readers for what the launcher publishes. Each Start() begins on
// a machine of its own, so that one test can run a table of cases.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <windows.h>

#include "launcher/LaunchOptions.h"
#include "tests/support/FreshMachine.h"

namespace zktest {

class LauncherState : public ::testing::Test {
protected:
    void TearDown() override;

    // A new machine, then the log and guest info opened as the entry point opens them for this
    // install type. Use with ASSERT_NO_FATAL_FAILURE.
    void Start(InstallType type);
    // Closes the log, as the entry point does at exit.
    void Stop();

    // Everything logged so far, from the sink the install type chose.
    std::string LogText();
    // How many times `text` has been logged.
    int LogCount(const std::string& text);

    // The launcher's key with Zk.InstallStatus = 3013, as INIT leaves it.
    void CreateLauncherKey();
    bool LauncherKeyExists();
    std::optional<DWORD> RegistryStatus();
    // Writes a value of any type under the launcher's key (created when missing).
    void SetLauncherValue(const char* name, DWORD type, const void* data, DWORD size);

    void SetGuestInfo(const char* name, const char* value);
    // The variable's value; nothing when it is absent or empty.
    std::optional<std::string> GuestInfo(const char* name);

private:
    std::unique_ptr<FreshMachine> machine_;
    bool started_ = false;
};

} // namespace zktest
