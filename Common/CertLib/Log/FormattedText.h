// A message formatted for the library logger: texts of up to 255 characters stay in the object
// itself, longer ones go to the heap at exactly their size. Nothing is ever cut; a format that
// fails, or that the heap cannot hold, gives the empty text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>

namespace zk_log_internal {

template <typename Char> class FormattedText {
public:
    static constexpr size_t kLocalCount = 256; // characters, the NUL included

    FormattedText(const Char* format, va_list args);
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    const Char* c_str() const { return m_pText; }
    bool empty() const { return m_pText[0] == 0; }
    bool IsOnHeap() const { return m_pHeap != nullptr; }

private:
    Char m_local[kLocalCount];
    std::unique_ptr<Char[]> m_pHeap;
    const Char* m_pText;
};

extern template class FormattedText<char>;
extern template class FormattedText<wchar_t>;

using NarrowText = FormattedText<char>;
using WideText = FormattedText<wchar_t>;

} // namespace zk_log_internal
