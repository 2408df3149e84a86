// The narrow-to-wide conversion for the download's wide interfaces.
#include "launcher/ProtectedFiles.h"

#include <cstdlib>

WCHAR* AnsiToWide(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length == 0) {
        return nullptr;
    }
    WCHAR* wide = static_cast<WCHAR*>(std::malloc(static_cast<size_t>(length) * sizeof(WCHAR)));
    if (wide == nullptr) {
        return nullptr;
    }
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, length) == 0) {
        std::free(wide);
        return nullptr;
    }
    return wide;
}
