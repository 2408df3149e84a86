#include "platform/msi/VerboseLog.h"

#include <msi.h>

#include <chrono>
#include <cstdarg>
#include <ctime>
#include <sstream>
#include <unistd.h>

#include "platform/msi/InstallerPaths.h"

namespace zk::msi {

namespace {

struct LocalTime {
    std::tm parts = {};
    int milliseconds = 0;
};

LocalTime Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    LocalTime local;
    localtime_r(&seconds, &local.parts);
    local.milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    return local;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

// "3/5/2024  14:07:09", as the banners write it.
std::string BannerTime() {
    LocalTime now = Now();
    return Format("%d/%d/%d  %02d:%02d:%02d", now.parts.tm_mon + 1, now.parts.tm_mday,
                  now.parts.tm_year + 1900, now.parts.tm_hour, now.parts.tm_min, now.parts.tm_sec);
}

std::string ClockTime() {
    LocalTime now = Now();
    return Format("%02d:%02d:%02d", now.parts.tm_hour, now.parts.tm_min, now.parts.tm_sec);
}

// "(3C:A1) [14:07:09:123]": the low bytes of the process and thread ids, and the time.
std::string EngineStamp() {
    LocalTime now = Now();
    return Format("(%02X:%02X) [%02d:%02d:%02d:%03d]", static_cast<unsigned>(getpid()) & 0xFF,
                  static_cast<unsigned>(gettid()) & 0xFF, now.parts.tm_hour, now.parts.tm_min,
                  now.parts.tm_sec, now.milliseconds);
}

// A value as a command line would write it: plain when it needs no quotes.
std::string CommandLineValue(const std::string& value) {
    bool plain = !value.empty() && value.find_first_of(" \t\r\n\"") == std::string::npos;
    if (plain)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

} // namespace

UINT VerboseLog::Open(DWORD mode, const char* windowsPath, DWORD attributes,
                      std::unique_ptr<VerboseLog>& out) {
    FILE* file = nullptr;
    if (windowsPath != nullptr) {
        std::filesystem::path host;
        if (HostPath(windowsPath, true, host) != ERROR_SUCCESS)
            return ERROR_INSTALL_LOG_FAILURE;
        file = std::fopen(host.c_str(), (attributes & INSTALLLOGATTRIBUTES_APPEND) ? "ab" : "wb");
        if (file == nullptr)
            return ERROR_INSTALL_LOG_FAILURE;
    }
    out.reset(new VerboseLog(file, mode, (attributes & INSTALLLOGATTRIBUTES_FLUSHEACHLINE) != 0));
    return ERROR_SUCCESS;
}

VerboseLog::~VerboseLog() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void VerboseLog::HideProperties(const std::string& list) {
    std::stringstream stream(list);
    std::string name;
    while (std::getline(stream, name, ';')) {
        if (!name.empty())
            hidden_.insert(name);
    }
}

std::string VerboseLog::Shown(const std::string& name, const std::string& value) const {
    return hidden_.count(name) != 0 ? kHiddenValue : value;
}

bool VerboseLog::Wants(DWORD kind) const {
    return file_ != nullptr && (mode_ & (kind | INSTALLLOGMODE_VERBOSE)) != 0;
}

void VerboseLog::Write(const std::string& line) {
    std::fputs((line + "\r\n").c_str(), file_);
    if (flushEachLine_)
        std::fflush(file_);
}

void VerboseLog::Started() {
    if (file_ == nullptr)
        return;
    bool verbose = (mode_ & INSTALLLOGMODE_VERBOSE) != 0;
    Write(std::string("=== ") + (verbose ? "Verbose logging" : "Logging") +
          " started: " + BannerTime() +
          "  Build type: SHIP UNICODE 5.00.10011.00  Calling "
          "process: " +
          Format("%d", static_cast<int>(getpid())) + " ===");
}

void VerboseLog::Note(const std::string& text, char side) {
    if (Wants(INSTALLLOGMODE_INFO))
        Write(std::string("MSI (") + side + ") " + EngineStamp() + ": " + text);
}

void VerboseLog::CommandLine(const std::vector<PropertySetting>& settings) {
    std::string line;
    for (const PropertySetting& setting : settings) {
        if (!line.empty())
            line += ' ';
        std::string shown = Shown(setting.name, setting.value);
        line += setting.name + "=" + (shown == kHiddenValue ? shown : CommandLineValue(shown));
    }
    Note("Command Line: " + line);
}

void VerboseLog::PropertyChange(const std::string& name, const std::string& value) {
    Note("PROPERTY CHANGE: Adding " + name + " property. Its value is '" + Shown(name, value) +
         "'.");
}

void VerboseLog::ActionStart(const std::string& action) {
    if (Wants(INSTALLLOGMODE_ACTIONSTART))
        Write("Action start " + ClockTime() + ": " + action + ".");
}

void VerboseLog::ActionEnded(const std::string& action, int returnValue) {
    if (Wants(INSTALLLOGMODE_ACTIONSTART))
        Write("Action ended " + ClockTime() + ": " + action + ". Return value " +
              std::to_string(returnValue) + ".");
}

void VerboseLog::Skipped(const std::string& action) {
    Note("Skipping action: " + action + " (condition is false)");
}

void VerboseLog::Properties(const std::map<std::string, std::string>& properties) {
    if (!Wants(INSTALLLOGMODE_PROPERTYDUMP))
        return;
    for (const auto& [name, value] : properties)
        Write("Property(S): " + name + " = " + Shown(name, value));
}

void VerboseLog::Stopped(UINT result) {
    if (file_ == nullptr)
        return;
    Write("=== Logging stopped: " + BannerTime() + " ===");
    Note("MainEngineThread is returning " + std::to_string(result), 'c');
    if ((mode_ & INSTALLLOGMODE_VERBOSE) != 0)
        Write("=== Verbose logging stopped: " + BannerTime() + " ===");
    std::fflush(file_);
}

} // namespace zk::msi
