#include "platform/msi/InstallJournal.h"

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/msi/InstallerPaths.h"
#include "platform/msi/InstallerRegistry.h"
#include "platform/msi/ProductRegistry.h"

namespace zk::msi {

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t'))
        fields.push_back(field);
    return fields;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

// Undoes a script's changes, newest first. Paths are Windows paths, mapped again here because
// the script may come from an earlier process.
void Undo(const std::vector<std::string>& lines) {
    std::string productCode;
    std::vector<std::string> components;
    bool registered = false;
    for (const std::string& line : lines) {
        std::vector<std::string> fields = Fields(line);
        if (fields.size() >= 2 && fields[0] == "product")
            productCode = fields[1];
        if (!fields.empty() && fields[0] == "register") {
            registered = true;
            components.assign(fields.begin() + 1, fields.end());
        }
    }
    // The registration came last; it goes first, so the product stops reading as installed.
    if (registered && !productCode.empty())
        UnregisterProduct(productCode, components);

    std::error_code ec;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::vector<std::string> fields = Fields(*it);
        if (fields.empty())
            continue;
        std::filesystem::path first;
        std::filesystem::path second;
        if (fields.size() >= 2 && HostPath(fields[1], true, first) != ERROR_SUCCESS)
            continue;
        if (fields.size() >= 3 && HostPath(fields[2], true, second) != ERROR_SUCCESS)
            continue;
        if (fields[0] == "file" && fields.size() == 3) {
            // Moved when the staged file is gone and the target is there.
            if (!Exists(second) && Exists(first))
                std::filesystem::remove(first, ec);
        } else if (fields[0] == "backup" && fields.size() == 3) {
            if (Exists(second))
                std::filesystem::rename(second, first, ec);
        } else if (fields[0] == "folder" && fields.size() == 2) {
            std::filesystem::remove(first, ec); // only when empty
        }
    }
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

void RemoveRollbackData(const std::filesystem::path& script, const std::filesystem::path& staging) {
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    std::filesystem::remove(script, ec);
    std::filesystem::remove(script.parent_path(), ec); // C:\Config.Msi, once it is empty
}

} // namespace

void InstallJournal::Step(const char* name) {
    if (killCount_ == 0 || killStep_ != name)
        return;
    if (--killCount_ == 0)
        raise(SIGKILL);
}

DWORD InstallJournal::Begin(const std::string& productCode, std::unique_ptr<InstallJournal>& out) {
    std::vector<std::string> made;
    DWORD error = MakeFolders(kRollbackFolder, made);
    if (error != ERROR_SUCCESS)
        return error;
    std::unique_ptr<InstallJournal> journal(new InstallJournal());
    std::string name = RandomHexName();
    std::string scriptWindows = std::string(kRollbackFolder) + "\\" + name + ".rbs";
    journal->stagingWindows_ = std::string(kRollbackFolder) + "\\" + name;
    if ((error = HostPath(scriptWindows, true, journal->scriptHost_)) != ERROR_SUCCESS ||
        (error = HostPath(journal->stagingWindows_, true, journal->stagingHost_)) != ERROR_SUCCESS)
        return error;
    journal->script_ = std::fopen(journal->scriptHost_.c_str(), "wx");
    if (journal->script_ == nullptr)
        return ERROR_ACCESS_DENIED;
    journal->productCode_ = productCode;
    if (std::optional<std::string> fault = ReadString(kInstallerFaultKey, "KillAt")) {
        std::stringstream words(*fault);
        words >> journal->killStep_ >> journal->killCount_;
    }
    // The script exists before anything it could have to undo.
    if ((error = journal->Record("product\t" + productCode)) != ERROR_SUCCESS)
        return error;
    std::error_code ec;
    if (!std::filesystem::create_directory(journal->stagingHost_, ec))
        return ERROR_ACCESS_DENIED;
    out = std::move(journal);
    return ERROR_SUCCESS;
}

InstallJournal::~InstallJournal() {
    if (!finished_)
        Rollback();
    if (script_ != nullptr)
        std::fclose(script_);
}

DWORD InstallJournal::Record(const std::string& line) {
    if (std::fputs((line + "\n").c_str(), script_) < 0 || std::fflush(script_) != 0)
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

DWORD InstallJournal::CreateFolders(const std::vector<std::string>& folders, std::string& problem) {
    for (const std::string& folder : folders) {
        // Each missing level is recorded before it is made.
        std::vector<std::string> missing;
        for (std::string at = WithoutTrailingBackslash(folder); at.size() > 3;
             at = WithoutTrailingBackslash(WindowsParent(at))) {
            std::filesystem::path host;
            if (HostPath(at, true, host) == ERROR_SUCCESS && Exists(host))
                break;
            missing.insert(missing.begin(), at);
        }
        for (const std::string& level : missing) {
            DWORD error = Record("folder\t" + level);
            if (error != ERROR_SUCCESS)
                return error;
            Step("folder");
            std::vector<std::string> made;
            if ((error = MakeFolders(level, made)) != ERROR_SUCCESS) {
                problem = "cannot create the folder " + level;
                return error;
            }
        }
    }
    return ERROR_SUCCESS;
}

DWORD InstallJournal::PlaceFiles(const std::vector<StagedFile>& files, std::string& problem) {
    std::error_code ec;
    for (const StagedFile& file : files) {
        std::filesystem::path target;
        DWORD error = HostPath(file.target, true, target);
        if (error != ERROR_SUCCESS) {
            problem = "cannot write " + file.target;
            return error;
        }
        std::string stagedName = file.staged.filename().string();
        auto type = std::filesystem::symlink_status(target, ec).type();
        if (type == std::filesystem::file_type::directory) {
            problem = file.target + " is a folder";
            return ERROR_ACCESS_DENIED;
        }
        if (type != std::filesystem::file_type::not_found) {
            std::string backup = stagingWindows_ + "\\backup" + std::to_string(++backups_);
            std::filesystem::path backupHost = stagingHost_ / ("backup" + std::to_string(backups_));
            if ((error = Record("backup\t" + file.target + "\t" + backup)) != ERROR_SUCCESS)
                return error;
            Step("backup");
            std::filesystem::rename(target, backupHost, ec);
            if (ec) {
                problem = "cannot replace " + file.target;
                return ERROR_ACCESS_DENIED;
            }
        }
        if ((error = Record("file\t" + file.target + "\t" + stagingWindows_ + "\\" + stagedName)) !=
            ERROR_SUCCESS)
            return error;
        Step("file");
        std::filesystem::rename(file.staged, target, ec);
        if (ec) {
            problem = "cannot move a file into " + file.target;
            return ERROR_ACCESS_DENIED;
        }
    }
    return ERROR_SUCCESS;
}

DWORD InstallJournal::NoteRegistration(const std::vector<std::string>& packedComponents) {
    std::string line = "register";
    for (const std::string& component : packedComponents)
        line += "\t" + component;
    DWORD error = Record(line);
    if (error == ERROR_SUCCESS)
        Step("register");
    return error;
}

void InstallJournal::Commit() {
    Step("commit");
    finished_ = true;
    if (script_ != nullptr) {
        std::fclose(script_);
        script_ = nullptr;
    }
    RemoveRollbackData(scriptHost_, stagingHost_);
}

void InstallJournal::Rollback() {
    finished_ = true;
    if (script_ != nullptr) {
        std::fclose(script_);
        script_ = nullptr;
    }
    Undo(ReadLines(scriptHost_));
    RemoveRollbackData(scriptHost_, stagingHost_);
}

void RecoverInterruptedInstallations() {
    std::filesystem::path folder;
    if (HostPath(kRollbackFolder, false, folder) != ERROR_SUCCESS)
        return;
    std::error_code ec;
    std::vector<std::filesystem::path> scripts;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".rbs")
            scripts.push_back(it->path());
    }
    for (const std::filesystem::path& script : scripts) {
        std::vector<std::string> lines = ReadLines(script);
        std::string productCode;
        bool registered = false;
        for (const std::string& line : lines) {
            std::vector<std::string> fields = Fields(line);
            if (fields.size() >= 2 && fields[0] == "product")
                productCode = fields[1];
            if (!fields.empty() && fields[0] == "register")
                registered = true;
        }
        std::optional<std::string> packed = PackGuid(productCode);
        // The key that marks a product installed is written last: with it the work was done.
        bool complete = registered && packed && KeyExists(InstallPropertiesKey(*packed));
        if (!complete)
            Undo(lines);
        std::filesystem::path staging = script;
        staging.replace_extension();
        RemoveRollbackData(script, staging);
    }
}

} // namespace zk::msi
