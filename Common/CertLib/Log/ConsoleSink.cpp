#include "Common/CertLib/Log/ConsoleSink.h"

#include <cwchar>
#include <memory>
#include <new>

#include "Common/Format/ZkFormat.h"

namespace {

void WriteNarrow(FILE* stream, const wchar_t* text) {
    char local[256];
    const int needed = ZkFormat(local, sizeof(local), "Log[%ls]\n", text);
    if (needed < 0)
        return;
    if (static_cast<size_t>(needed) < sizeof(local)) {
        std::fputs(local, stream);
        return;
    }
    const size_t size = static_cast<size_t>(needed) + 1;
    std::unique_ptr<char[]> heap(new (std::nothrow) char[size]);
    if (heap != nullptr && ZkFormat(heap.get(), size, "Log[%ls]\n", text) == needed)
        std::fputs(heap.get(), stream);
}

} // namespace

LogSink MakeConsoleSink(FILE* stream) {
    return [stream](int, const wchar_t* text) {
        if (std::fwide(stream, 0) > 0) {
            std::fputws(L"Log[", stream);
            std::fputws(text, stream);
            std::fputws(L"]\n", stream);
        } else {
            WriteNarrow(stream, text);
        }
        std::fflush(stream);
    };
}
