#include "Common/CertLib/Log/FormattedText.h"

#include <new>

#include "Common/Format/ZkFormat.h"

namespace zk_log_internal {

namespace {
int FormatInto(char* buffer, size_t size, const char* format, va_list args) {
    return ZkFormatV(buffer, size, format, args);
}
int FormatInto(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    return ZkFormatWV(buffer, size, format, args);
}
} // namespace

template <typename Char>
FormattedText<Char>::FormattedText(const Char* format, va_list args) : m_pText(m_local) {
    m_local[0] = 0;
    if (format == nullptr)
        return;
    va_list first;
    va_copy(first, args);
    const int needed = FormatInto(m_local, kLocalCount, format, first);
    va_end(first);
    if (needed < 0) {
        m_local[0] = 0;
        return;
    }
    if (static_cast<size_t>(needed) < kLocalCount)
        return;

    // The first pass measured the whole text; the second writes it at its full size.
    const size_t count = static_cast<size_t>(needed) + 1;
    m_pHeap.reset(new (std::nothrow) Char[count]);
    m_local[0] = 0;
    if (m_pHeap == nullptr)
        return;
    va_list second;
    va_copy(second, args);
    const int written = FormatInto(m_pHeap.get(), count, format, second);
    va_end(second);
    if (written != needed) {
        m_pHeap.reset();
        return;
    }
    m_pText = m_pHeap.get();
}

template class FormattedText<char>;
template class FormattedText<wchar_t>;

} // namespace zk_log_internal
