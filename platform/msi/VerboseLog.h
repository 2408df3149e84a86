// The installer's own log, in the manner of Windows Installer's verbose log: banners with the
// date and time, engine notes, the actions in order, the command line and the properties, and
// the final result. The values of the properties a package hides (MsiHiddenProperties) are
// written as "**********" wherever they would appear.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <windows.h>

#include "platform/msi/CommandLine.h"

namespace zk::msi {

constexpr const char* kHiddenValue = "**********";

class VerboseLog {
public:
    // A log for one installation, as MsiEnableLog set it: `mode` INSTALLLOGMODE bits, appended to
    // or replacing the file at `windowsPath` (a null path: a log that writes nothing).
    // ERROR_INSTALL_LOG_FAILURE when the file cannot be opened; its folder is never made.
    static UINT Open(DWORD mode, const char* windowsPath, DWORD attributes,
                     std::unique_ptr<VerboseLog>& out);
    ~VerboseLog();
    VerboseLog(const VerboseLog&) = delete;
    VerboseLog& operator=(const VerboseLog&) = delete;

    // "A;B;C": the properties whose values the log never shows.
    void HideProperties(const std::string& list);
    std::string Shown(const std::string& name, const std::string& value) const;

    void Started();
    // An engine line of the client ('c') or server ('s') side.
    void Note(const std::string& text, char side = 's');
    void CommandLine(const std::vector<PropertySetting>& settings);
    void PropertyChange(const std::string& name, const std::string& value);
    void ActionStart(const std::string& action);
    // Return values as Windows Installer logs them: 1 success, 3 failure.
    void ActionEnded(const std::string& action, int returnValue);
    void Skipped(const std::string& action);
    void Properties(const std::map<std::string, std::string>& properties);
    // Windows Installer's closing lines with the result of the installation.
    void Stopped(UINT result);

private:
    VerboseLog(FILE* file, DWORD mode, bool flushEachLine)
        : file_(file), mode_(mode), flushEachLine_(flushEachLine) {}
    bool Wants(DWORD kind) const;
    void Write(const std::string& line);

    FILE* file_;
    DWORD mode_;
    bool flushEachLine_;
    std::set<std::string> hidden_;
};

} // namespace zk::msi
