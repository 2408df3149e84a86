// An installation's changes to the machine as one unit: files are staged first and moved into
// place one by one, each move (and each folder made, each file kept aside, the registration)
// recorded in a rollback script before it happens, so that a failure, or a process killed at any
// point, can be undone. The script and the staged files live in C:\Config.Msi.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace zk::msi {

struct StagedFile {
    std::string target;           // Windows path
    std::filesystem::path staged; // host path inside the staging folder
};

class InstallJournal {
public:
    // Starts the rollback script and the staging folder for an installation of the product.
    static DWORD Begin(const std::string& productCode, std::unique_ptr<InstallJournal>& out);
    // Rolls back unless the changes were committed.
    ~InstallJournal();
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;

    // Host path of the staging folder; the installer extracts and copies files into it.
    const std::filesystem::path& stagingFolder() const { return stagingHost_; }

    // Makes each missing folder. 0, or the error with `problem` saying which folder.
    DWORD CreateFolders(const std::vector<std::string>& folders, std::string& problem);
    // Moves the staged files into place; a file already at a target is kept aside until commit.
    DWORD PlaceFiles(const std::vector<StagedFile>& files, std::string& problem);
    // Recorded before the product's registration is written: a rollback then unregisters the
    // product and its values under these components.
    DWORD NoteRegistration(const std::vector<std::string>& packedComponents);

    // Keeps the changes: drops the files kept aside, the staged files and the script.
    void Commit();
    // Undoes every recorded change, newest first.
    void Rollback();

private:
    InstallJournal() = default;
    DWORD Record(const std::string& line);
    void Step(const char* name);

    std::string productCode_;
    std::filesystem::path scriptHost_;
    std::filesystem::path stagingHost_;
    std::string stagingWindows_;
    FILE* script_ = nullptr;
    unsigned backups_ = 0;
    bool finished_ = false;
    std::string killStep_;
    unsigned killCount_ = 0;
};

// Finishes what a killed installer left behind: an installation whose registration was complete
// is kept, any other one is undone. Runs before every installation and removal.
void RecoverInterruptedInstallations();

// A fault of the simulation for tests: HKLM\SOFTWARE\ZkMachine\Installer, value "KillAt" =
// "<step> <n>" (step: folder, backup, file, register or commit) kills the installing process
// with SIGKILL at the n-th such step, just after the script recorded it, as a power cut or a
// killed process would stop Windows Installer.
constexpr const char* kInstallerFaultKey = "SOFTWARE\\ZkMachine\\Installer";

} // namespace zk::msi
