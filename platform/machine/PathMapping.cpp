// Windows paths onto the machine: C: is <root>/drive_c (case-insensitive), Z: the host's own
// file system (case-sensitive, read-only).
#include "platform/machine/Machine.h"

#include <vector>

#include "platform/machine/Text.h"

namespace zk::machine {

namespace {
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Characters Windows never allows in a file name.
bool HasInvalidCharacter(std::string_view name) {
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
            c == '*')
            return true;
    }
    return false;
}

// Windows drops trailing dots and spaces from a name ("a.txt. " is "a.txt").
std::string TrimName(std::string_view name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
        --end;
    return std::string(name.substr(0, end));
}

// Splits the part after the drive into names, resolving "." and ".." lexically; ".." never
// climbs above the drive root.
DWORD Normalise(std::string_view rest, std::vector<std::string>& names) {
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!names.empty())
                names.pop_back();
            continue;
        }
        if (HasInvalidCharacter(part))
            return ERROR_INVALID_NAME;
        std::string trimmed = TrimName(part);
        if (trimmed.empty())
            continue; // "..." and the like name the folder itself
        names.push_back(std::move(trimmed));
    }
    return ERROR_SUCCESS;
}

// The existing entry of `folder` whose name matches `name` ignoring case (an exact match first),
// or `name` itself when none does.
std::string MatchEntry(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::symlink_status(folder / name, ec).type() !=
        std::filesystem::file_type::not_found)
        return name;
    std::string folded = FoldName(name);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (FoldName(candidate) == folded)
            return candidate;
    }
    return name;
}

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto p = path.begin(), b = base.begin();
    for (; b != base.end(); ++b, ++p)
        if (p == path.end() || *p != *b)
            return false;
    return true;
}
} // namespace

DWORD MapPath(std::string_view windowsPath, Access access, HostPath& out) {
    if (windowsPath.empty())
        return ERROR_PATH_NOT_FOUND;
    std::string_view path = windowsPath;
    // The Win32 file namespace prefix \\?\ only turns off normalisation; the mapping is the same.
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == '?' &&
        IsSeparator(path[3]))
        path.remove_prefix(4);
    else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return ERROR_BAD_NETPATH; // UNC paths and devices: no network on this machine

    char drive = 'C';
    std::string rest;
    if (path.size() >= 2 && path[1] == ':') {
        drive = static_cast<char>(path[0] >= 'a' && path[0] <= 'z' ? path[0] - 32 : path[0]);
        if (drive < 'A' || drive > 'Z')
            return ERROR_INVALID_NAME;
        path.remove_prefix(2);
        if (path.empty() || !IsSeparator(path[0]))
            rest = drive == 'C' ? "Windows\\System32\\" : ""; // the drive's current folder
    } else if (!IsSeparator(path[0])) {
        rest = "Windows\\System32\\"; // the process's current folder
    }
    rest.append(path);

    std::vector<std::string> names;
    DWORD error = Normalise(rest, names);
    if (error != ERROR_SUCCESS)
        return error;

    std::error_code ec;
    if (drive == 'Z') {
        if (access == Access::Write)
            return ERROR_ACCESS_DENIED;
        std::filesystem::path host = "/";
        for (const std::string& name : names)
            host /= name;
        if (!names.empty() && !std::filesystem::is_directory(host.parent_path(), ec))
            return ERROR_PATH_NOT_FOUND;
        out = {host, true};
        return ERROR_SUCCESS;
    }
    if (drive != 'C')
        return ERROR_PATH_NOT_FOUND;

    const std::filesystem::path driveRoot = Root() / "drive_c";
    std::filesystem::path host = driveRoot;
    for (size_t i = 0; i < names.size(); ++i) {
        host /= MatchEntry(host, names[i]);
        if (i + 1 == names.size())
            break;
        // A folder on the way may be a link (Windows follows those), but never to outside C:.
        if (!std::filesystem::is_directory(host, ec))
            return ERROR_PATH_NOT_FOUND;
        if (std::filesystem::is_symlink(host, ec)) {
            std::filesystem::path target = std::filesystem::canonical(host, ec);
            std::filesystem::path base = std::filesystem::canonical(driveRoot, ec);
            if (ec || !IsInside(target, base))
                return ERROR_PATH_NOT_FOUND;
        }
    }
    out = {host, false};
    return ERROR_SUCCESS;
}

} // namespace zk::machine
