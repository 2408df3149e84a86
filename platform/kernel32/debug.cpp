// Debugger output goes to the machine's debug.log, one record per call:
//   "<pid> <text>"   and, for each further line of a text with newlines, "\t<line>".
// A trailing newline of the text ends the record instead of starting a line of its own. Each
// record is written with one append, so records of processes writing at once never mix.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <windows.h>

#include "platform/machine/Machine.h"

extern "C" void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr)
        return;
    std::string text = lpOutputString;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    std::string record = std::to_string(GetCurrentProcessId()) + " ";
    for (char c : text) {
        record.push_back(c);
        if (c == '\n')
            record.push_back('\t');
    }
    record.push_back('\n');

    DWORD lastError = GetLastError(); // the debugger output never changes the last error
    std::string file = (zk::machine::Root() / "debug.log").string();
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        size_t written = 0;
        while (written < record.size()) {
            ssize_t n = write(fd, record.data() + written, record.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        close(fd);
    }
    SetLastError(lastError);
}
