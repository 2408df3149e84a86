#include "platform/msi/Folders.h"

#include <cctype>
#include <set>

namespace zk::msi {

namespace {

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path;
}

// "X:\..." without control characters (which no Windows path holds).
bool IsAbsoluteWindowsPath(const std::string& path) {
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && path[2] == '\\';
}

// "target:source" -> target; each side may be "short|long".
std::string TargetPart(const std::string& defaultDir) {
    return defaultDir.substr(0, defaultDir.find(':'));
}

bool NamePartsSafe(std::string_view field) {
    while (true) {
        size_t bar = field.find('|');
        if (!IsSafeName(field.substr(0, bar)))
            return false;
        if (bar == std::string_view::npos)
            return true;
        field.remove_prefix(bar + 1);
    }
}

// Both sides of "target:source" must be "." or safe names (a second ":" makes the source unsafe).
bool DefaultDirSafe(const std::string& defaultDir) {
    std::string_view text(defaultDir);
    size_t colon = text.find(':');
    std::string_view target = text.substr(0, colon);
    if (target != "." && !NamePartsSafe(target))
        return false;
    if (colon == std::string_view::npos)
        return true;
    std::string_view source = text.substr(colon + 1);
    return source == "." || NamePartsSafe(source);
}

} // namespace

UINT PlatformOf(const std::string& templatePlatform, PackagePlatform& out) {
    if (templatePlatform.empty() || templatePlatform == "Intel") {
        out = PackagePlatform::Intel;
        return ERROR_SUCCESS;
    }
    if (templatePlatform == "x64" || templatePlatform == "AMD64") {
        out = PackagePlatform::X64;
        return ERROR_SUCCESS;
    }
    return ERROR_INSTALL_PLATFORM_UNSUPPORTED;
}

std::vector<std::pair<std::string, std::string>> StandardFolders(PackagePlatform platform,
                                                                 const std::string& windowsFolder,
                                                                 const std::string& programFiles) {
    const std::string windows = WithBackslash(windowsFolder);
    const std::string drive = windows.substr(0, 3);
    const std::string programFiles64 = WithBackslash(programFiles);
    const std::string programFiles32 =
        WithBackslash(programFiles64.substr(0, programFiles64.size() - 1) + " (x86)");
    const std::string system32 = windows + "SysWOW64\\";
    const std::string system64 = windows + "System32\\";
    const bool is64 = platform == PackagePlatform::X64;
    const std::string programData = drive + "ProgramData\\";
    const std::string startMenu = programData + "Microsoft\\Windows\\Start Menu\\";
    const std::string profile = system64 + "config\\systemprofile\\";
    return {
        {"ROOTDRIVE", drive},
        {"WindowsVolume", drive},
        {"WindowsFolder", windows},
        {"SystemFolder", system32},
        {"System64Folder", is64 ? system64 : system32},
        {"System16Folder", windows + "System\\"},
        {"ProgramFilesFolder", programFiles32},
        {"ProgramFiles64Folder", is64 ? programFiles64 : programFiles32},
        {"CommonFilesFolder", programFiles32 + "Common Files\\"},
        {"CommonFiles64Folder", (is64 ? programFiles64 : programFiles32) + "Common Files\\"},
        {"CommonAppDataFolder", programData},
        {"TempFolder", windows + "Temp\\"},
        {"FontsFolder", windows + "Fonts\\"},
        {"AppDataFolder", profile + "AppData\\Roaming\\"},
        {"LocalAppDataFolder", profile + "AppData\\Local\\"},
        {"PersonalFolder", profile + "Documents\\"},
        {"DesktopFolder", drive + "Users\\Public\\Desktop\\"},
        {"StartMenuFolder", startMenu},
        {"ProgramMenuFolder", startMenu + "Programs\\"},
        {"StartupFolder", startMenu + "Programs\\Startup\\"},
        {"AdminToolsFolder", startMenu + "Programs\\Administrative Tools\\"},
        {"TemplateFolder", programData + "Microsoft\\Windows\\Templates\\"},
    };
}

std::string LongName(std::string_view name) {
    size_t bar = name.find('|');
    return std::string(bar == std::string_view::npos ? name : name.substr(bar + 1));
}

bool IsSafeName(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '<':
        case '>':
        case '"':
        case '|':
        case '?':
        case '*':
            return false;
        default:
            break;
        }
    }
    return true;
}

UINT ResolveDirectories(const std::vector<DirectoryRow>& rows,
                        const std::function<std::string(const std::string&)>& property,
                        std::map<std::string, std::string>& targets, std::string& problem) {
    std::map<std::string, const DirectoryRow*> byKey;
    for (const DirectoryRow& row : rows) {
        if (!DefaultDirSafe(row.defaultDir)) {
            problem = "directory " + row.key + " has an unsafe name '" + row.defaultDir + "'";
            return ERROR_INSTALL_FAILURE;
        }
        byKey[row.key] = &row;
    }

    std::map<std::string, std::string> resolved;
    std::function<bool(const DirectoryRow&, std::set<std::string>&)> resolve =
        [&](const DirectoryRow& row, std::set<std::string>& visiting) {
            if (resolved.count(row.key) != 0)
                return true;
            if (!visiting.insert(row.key).second) {
                problem = "directory " + row.key + " is its own ancestor";
                return false;
            }
            std::string target;
            std::string fromProperty = property(row.key);
            if (!fromProperty.empty()) {
                if (!IsAbsoluteWindowsPath(fromProperty)) {
                    problem = "directory " + row.key + " is set to '" + fromProperty +
                              "', which is not an absolute path";
                    return false;
                }
                target = WithBackslash(fromProperty);
            } else if (row.parent.empty() || row.parent == row.key) {
                target = WithBackslash(property("ROOTDRIVE"));
            } else {
                auto parent = byKey.find(row.parent);
                if (parent == byKey.end()) {
                    problem = "directory " + row.key + " has no parent " + row.parent;
                    return false;
                }
                if (!resolve(*parent->second, visiting))
                    return false;
                target = resolved[row.parent];
                std::string name = LongName(TargetPart(row.defaultDir));
                if (name != ".")
                    target += name + "\\";
            }
            resolved[row.key] = target;
            return true;
        };

    for (const DirectoryRow& row : rows) {
        std::set<std::string> visiting;
        if (!resolve(row, visiting))
            return ERROR_INSTALL_FAILURE;
    }
    targets = std::move(resolved);
    return ERROR_SUCCESS;
}

} // namespace zk::msi
