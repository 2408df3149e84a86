#include "Common/Format/ZkFormat.h"

#include "Common/Format/CodePage.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A va_list travels between functions inside a struct: passing a va_list itself by pointer or
// reference is not portable (it is an array type on x86-64 Linux).
struct Arguments {
    va_list list;
};

// Counts every unit the whole text needs and stores the ones that fit before the terminator.
template <typename Unit> class Output {
public:
    Output(Unit* buffer, size_t size)
        : m_buffer(buffer), m_size(size), m_limit(size > 0 ? size - 1 : 0) {}

    void Put(Unit unit) {
        if (m_count < m_limit) {
            m_buffer[m_count] = unit;
        }
        ++m_count;
    }

    void Put(const Unit* units, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            Put(units[i]);
        }
    }

    void Repeat(Unit unit, uint64_t times) {
        for (uint64_t i = m_count; i < m_limit && i < m_count + times; ++i) {
            m_buffer[i] = unit;
        }
        m_count += times;
    }

    bool Overflowed() const { return m_count > static_cast<uint64_t>(INT_MAX); }
    uint64_t Count() const { return m_count; }

    void Terminate() {
        if (m_size > 0) {
            m_buffer[m_count < m_limit ? m_count : m_limit] = 0;
        }
    }

private:
    Unit* m_buffer;
    size_t m_size;
    uint64_t m_limit;
    uint64_t m_count = 0;
};

enum class Size {
    None,
    Char,
    Short,
    Long,
    LongLong,
    LongDouble,
    Wide,
    SizeT,
    PtrDiff,
    IntMax,
    Int32,
    Int64
};

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // none
    Size size = Size::None;
    char conversion = 0;
};

uint64_t PaddingFor(const Directive& directive, uint64_t length) {
    const auto width = static_cast<uint64_t>(directive.width);
    return width > length ? width - length : 0;
}

template <typename Unit> bool IsDigit(Unit unit) {
    return unit >= '0' && unit <= '9';
}

// Reads a decimal field; false when it does not fit an int.
template <typename Unit> bool ReadNumber(const Unit*& format, int& value) {
    int64_t number = 0;
    while (IsDigit(*format)) {
        number = number * 10 + (*format++ - '0');
        if (number > INT_MAX) {
            return false;
        }
    }
    value = static_cast<int>(number);
    return true;
}

// Everything between '%' and the conversion character. False for a malformed directive.
template <typename Unit>
bool ParseDirective(const Unit*& format, Arguments& args, Directive& directive) {
    for (;; ++format) {
        switch (*format) {
        case '-':
            directive.left = true;
            continue;
        case '+':
            directive.plus = true;
            continue;
        case ' ':
            directive.space = true;
            continue;
        case '#':
            directive.alternate = true;
            continue;
        case '0':
            directive.zero = true;
            continue;
        default:
            break;
        }
        break;
    }
    if (*format == '*') {
        ++format;
        const int width = va_arg(args.list, int);
        if (width == INT_MIN) {
            return false;
        }
        if (width < 0) {
            directive.left = true;
        }
        directive.width = width < 0 ? -width : width;
    } else if (!ReadNumber(format, directive.width)) {
        return false;
    }
    if (*format == '.') {
        ++format;
        if (*format == '*') {
            ++format;
            const int precision = va_arg(args.list, int);
            directive.precision = precision < 0 ? -1 : precision;
        } else if (!ReadNumber(format, directive.precision)) {
            return false;
        }
    }
    switch (*format) {
    case 'h':
        ++format;
        directive.size = Size::Short;
        if (*format == 'h') {
            ++format;
            directive.size = Size::Char;
        }
        break;
    case 'l':
        ++format;
        directive.size = Size::Long;
        if (*format == 'l') {
            ++format;
            directive.size = Size::LongLong;
        }
        break;
    case 'L':
        ++format;
        directive.size = Size::LongDouble;
        break;
    case 'w':
        ++format;
        directive.size = Size::Wide;
        break;
    case 'z':
        ++format;
        directive.size = Size::SizeT;
        break;
    case 't':
        ++format;
        directive.size = Size::PtrDiff;
        break;
    case 'j':
        ++format;
        directive.size = Size::IntMax;
        break;
    case 'I':
        ++format;
        if (format[0] == '6' && format[1] == '4') {
            format += 2;
            directive.size = Size::Int64;
        } else if (format[0] == '3' && format[1] == '2') {
            format += 2;
            directive.size = Size::Int32;
        } else {
            directive.size = Size::SizeT;
        }
        break;
    default:
        break;
    }
    const Unit conversion = *format;
    if (conversion == 0 || conversion > 0x7F) {
        return false;
    }
    ++format;
    directive.conversion = static_cast<char>(conversion);
    return true;
}

// ---- integers ----

bool IsIntegerSize(Size size) {
    return size != Size::LongDouble && size != Size::Wide;
}

// `l` is 32 bits as on Windows, so that %lu takes a DWORD and %ld a LONG in both builds.
int64_t ReadSigned(Arguments& args, Size size) {
    switch (size) {
    case Size::Char:
        return static_cast<signed char>(va_arg(args.list, int));
    case Size::Short:
        return static_cast<short>(va_arg(args.list, int));
#ifdef _WIN32
    case Size::Long:
        return va_arg(args.list, long);
#else
    case Size::Long:
        return va_arg(args.list, int32_t);
#endif
    case Size::LongLong:
    case Size::Int64:
        return va_arg(args.list, long long);
    case Size::SizeT:
    case Size::PtrDiff:
        return va_arg(args.list, ptrdiff_t);
    case Size::IntMax:
        return va_arg(args.list, intmax_t);
    default:
        return va_arg(args.list, int);
    }
}

uint64_t ReadUnsigned(Arguments& args, Size size) {
    switch (size) {
    case Size::Char:
        return static_cast<unsigned char>(va_arg(args.list, unsigned int));
    case Size::Short:
        return static_cast<unsigned short>(va_arg(args.list, unsigned int));
#ifdef _WIN32
    case Size::Long:
        return va_arg(args.list, unsigned long);
#else
    case Size::Long:
        return va_arg(args.list, uint32_t);
#endif
    case Size::LongLong:
    case Size::Int64:
        return va_arg(args.list, unsigned long long);
    case Size::SizeT:
    case Size::PtrDiff:
        return va_arg(args.list, size_t);
    case Size::IntMax:
        return va_arg(args.list, uintmax_t);
    default:
        return va_arg(args.list, unsigned int);
    }
}

template <typename Unit>
void EmitInteger(Output<Unit>& out, const Directive& directive, uint64_t magnitude, bool negative,
                 bool isSigned) {
    unsigned base = 10;
    bool upper = false;
    switch (directive.conversion) {
    case 'o':
        base = 8;
        break;
    case 'x':
        base = 16;
        break;
    case 'X':
        base = 16;
        upper = true;
        break;
    default:
        break;
    }
    char digits[24];
    size_t digitCount = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t rest = magnitude; rest != 0; rest /= base) {
        digits[digitCount++] = alphabet[rest % base];
    }
    uint64_t zeros = 0;
    if (directive.precision < 0) {
        zeros = digitCount == 0 ? 1 : 0; // a zero is written as one digit
    } else if (static_cast<uint64_t>(directive.precision) > digitCount) {
        zeros = directive.precision - digitCount;
    }
    if (base == 8 && directive.alternate && zeros == 0 &&
        (digitCount == 0 || digits[digitCount - 1] != '0')) {
        zeros = 1;
    }
    char prefix[2];
    size_t prefixLength = 0;
    if (isSigned && negative) {
        prefix[prefixLength++] = '-';
    } else if (isSigned && directive.plus) {
        prefix[prefixLength++] = '+';
    } else if (isSigned && directive.space) {
        prefix[prefixLength++] = ' ';
    }
    if (base == 16 && directive.alternate && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    uint64_t padding = PaddingFor(directive, prefixLength + zeros + digitCount);
    if (directive.zero && !directive.left && directive.precision < 0) {
        zeros += padding;
        padding = 0;
    }
    if (!directive.left) {
        out.Repeat(' ', padding);
    }
    for (size_t i = 0; i < prefixLength; ++i) {
        out.Put(static_cast<Unit>(prefix[i]));
    }
    out.Repeat('0', zeros);
    while (digitCount > 0) {
        out.Put(static_cast<Unit>(digits[--digitCount]));
    }
    if (directive.left) {
        out.Repeat(' ', padding);
    }
}

// ---- floating point ----

int FormatDouble(char* buffer, size_t size, const char* format, int precision, double value) {
#ifdef __MINGW32__
    // The C99 implementation, whatever the stdio mode of the including unit.
    return precision < 0 ? __mingw_snprintf(buffer, size, format, value)
                         : __mingw_snprintf(buffer, size, format, precision, value);
#else
    return precision < 0 ? std::snprintf(buffer, size, format, value)
                         : std::snprintf(buffer, size, format, precision, value);
#endif
}

// Digits come from the C library, one conversion at a time, without width (padding is ours, so
// that a huge width costs no memory). Infinity and NaN are spelled here, the same in both builds.
template <typename Unit>
bool EmitFloat(Output<Unit>& out, const Directive& directive, Arguments& args) {
    const double value = directive.size == Size::LongDouble
                             ? static_cast<double>(va_arg(args.list, long double))
                             : va_arg(args.list, double);
    const bool upper = directive.conversion >= 'A' && directive.conversion <= 'Z';
    char local[512];
    char* text = local;
    char* allocated = nullptr;
    int length = 0;
    bool numeric = true;
    if (std::isnan(value) || std::isinf(value)) {
        numeric = false;
        char* cursor = local;
        if (std::signbit(value)) {
            *cursor++ = '-';
        } else if (directive.plus) {
            *cursor++ = '+';
        } else if (directive.space) {
            *cursor++ = ' ';
        }
        const char* word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        for (; *word != 0; ++word) {
            *cursor++ = *word;
        }
        length = static_cast<int>(cursor - local);
    } else {
        char format[12];
        char* cursor = format;
        *cursor++ = '%';
        if (directive.plus) {
            *cursor++ = '+';
        }
        if (directive.space) {
            *cursor++ = ' ';
        }
        if (directive.alternate) {
            *cursor++ = '#';
        }
        if (directive.precision >= 0) {
            *cursor++ = '.';
            *cursor++ = '*';
        }
        *cursor++ = directive.conversion;
        *cursor = 0;
        length = FormatDouble(local, sizeof local, format, directive.precision, value);
        if (length < 0) {
            return false;
        }
        if (static_cast<size_t>(length) >= sizeof local) {
            // Only a precision in the hundreds gets here.
            allocated = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
            if (allocated == nullptr) {
                return false;
            }
            text = allocated;
            FormatDouble(text, static_cast<size_t>(length) + 1, format, directive.precision, value);
        }
    }
    // Zeros of the '0' flag go after the sign and after a hexadecimal prefix.
    size_t leading = 0;
    if (length > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        leading = 1;
    }
    if (length > static_cast<int>(leading) + 1 && text[leading] == '0' &&
        (text[leading + 1] == 'x' || text[leading + 1] == 'X')) {
        leading += 2;
    }
    uint64_t padding = PaddingFor(directive, static_cast<uint64_t>(length));
    uint64_t zeros = 0;
    if (directive.zero && !directive.left && numeric) {
        zeros = padding;
        padding = 0;
    }
    if (!directive.left) {
        out.Repeat(' ', padding);
    }
    for (int i = 0; i < length; ++i) {
        if (static_cast<size_t>(i) == leading) {
            out.Repeat('0', zeros);
        }
        out.Put(static_cast<Unit>(static_cast<unsigned char>(text[i])));
    }
    if (directive.left) {
        out.Repeat(' ', padding);
    }
    std::free(allocated);
    return true;
}

// ---- characters and strings ----

// One character of a source text in the output's units: same-width text is copied unit by unit,
// other text is converted through the code page.
inline size_t ReadChar(const char*& source, char (&units)[zkformat::kMaxCharUnits]) {
    if (*source == 0) {
        return 0;
    }
    units[0] = *source++;
    return 1;
}

inline size_t ReadChar(const wchar_t*& source, wchar_t (&units)[zkformat::kMaxCharUnits]) {
    if (*source == 0) {
        return 0;
    }
    units[0] = *source++;
    return 1;
}

inline size_t ReadChar(const wchar_t*& source, char (&units)[zkformat::kMaxCharUnits]) {
    return zkformat::ReadWideAsNarrow(source, units);
}

inline size_t ReadChar(const char*& source, wchar_t (&units)[zkformat::kMaxCharUnits]) {
    return zkformat::ReadNarrowAsWide(source, units);
}

// Writes (or, with no output, only measures) the text, at most `precision` output units and never
// part of a character. Never reads a source unit it does not need, so a precision may bound an
// array without a terminator.
template <typename Unit, typename Source>
uint64_t CopyText(Output<Unit>* out, const Source* source, int precision) {
    uint64_t length = 0;
    Unit units[zkformat::kMaxCharUnits];
    while (precision < 0 || length < static_cast<uint64_t>(precision)) {
        const size_t count = ReadChar(source, units);
        if (count == 0 || (precision >= 0 && length + count > static_cast<uint64_t>(precision))) {
            break;
        }
        if (out != nullptr) {
            out->Put(units, count);
        }
        length += count;
    }
    return length;
}

template <typename Unit, typename Source>
void EmitText(Output<Unit>& out, const Directive& directive, const Source* source) {
    if (directive.width > 0 && !directive.left) {
        out.Repeat(' ',
                   PaddingFor(directive, CopyText<Unit>(nullptr, source, directive.precision)));
    }
    const uint64_t length = CopyText(&out, source, directive.precision);
    if (directive.left) {
        out.Repeat(' ', PaddingFor(directive, length));
    }
}

// Whether a %s or %c argument is wide: h says narrow, l and w say wide; otherwise lowercase is
// the format's own width and uppercase the other one.
template <typename Unit> bool ArgumentIsWide(const Directive& directive) {
    if (directive.size == Size::Short) {
        return false;
    }
    if (directive.size == Size::Long || directive.size == Size::Wide) {
        return true;
    }
    const bool formatIsWide = sizeof(Unit) == sizeof(wchar_t);
    const bool upper = directive.conversion == 'S' || directive.conversion == 'C';
    return upper ? !formatIsWide : formatIsWide;
}

template <typename Unit>
void EmitString(Output<Unit>& out, const Directive& directive, Arguments& args) {
    if (ArgumentIsWide<Unit>(directive)) {
        const wchar_t* text = va_arg(args.list, const wchar_t*);
        EmitText(out, directive, text != nullptr ? text : L"(null)");
    } else {
        const char* text = va_arg(args.list, const char*);
        EmitText(out, directive, text != nullptr ? text : "(null)");
    }
}

template <typename Unit>
void EmitChar(Output<Unit>& out, const Directive& directive, Arguments& args) {
    Directive single = directive;
    single.precision = -1;
    // A NUL character is written as one unit, as C does; it would end a text below.
    if (ArgumentIsWide<Unit>(directive)) {
        const wchar_t text[2] = {static_cast<wchar_t>(va_arg(args.list, int)), 0};
        if (text[0] != 0) {
            EmitText(out, single, text);
            return;
        }
    } else {
        const char text[2] = {static_cast<char>(va_arg(args.list, int)), 0};
        if (text[0] != 0) {
            EmitText(out, single, text);
            return;
        }
    }
    const uint64_t padding = PaddingFor(directive, 1);
    if (!directive.left) {
        out.Repeat(' ', padding);
    }
    out.Put(0);
    if (directive.left) {
        out.Repeat(' ', padding);
    }
}

// ---- the conversion loop ----

template <typename Unit>
bool Convert(Output<Unit>& out, const Directive& directive, Arguments& args) {
    switch (directive.conversion) {
    case 'd':
    case 'i':
        if (!IsIntegerSize(directive.size)) {
            return false;
        } else {
            const int64_t value = ReadSigned(args, directive.size);
            const uint64_t magnitude =
                value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            EmitInteger(out, directive, magnitude, value < 0, true);
        }
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (!IsIntegerSize(directive.size)) {
            return false;
        }
        EmitInteger(out, directive, ReadUnsigned(args, directive.size), false, false);
        return true;
    case 'p': {
        // As Microsoft's C library writes a pointer: every hexadecimal digit, uppercase.
        if (directive.size != Size::None) {
            return false;
        }
        Directive pointer;
        pointer.left = directive.left;
        pointer.width = directive.width;
        pointer.precision = static_cast<int>(2 * sizeof(void*));
        pointer.conversion = 'X';
        EmitInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(args.list, void*)), false,
                    false);
        return true;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (directive.size != Size::None && directive.size != Size::Long &&
            directive.size != Size::LongDouble) {
            return false;
        }
        return EmitFloat(out, directive, args);
    case 's':
    case 'S':
    case 'c':
    case 'C':
        if (directive.size != Size::None && directive.size != Size::Short &&
            directive.size != Size::Long && directive.size != Size::Wide) {
            return false;
        }
        if (directive.conversion == 's' || directive.conversion == 'S') {
            EmitString(out, directive, args);
        } else {
            EmitChar(out, directive, args);
        }
        return true;
    default:
        // %n among them: a format must never write to memory.
        return false;
    }
}

template <typename Unit>
int FormatInto(Unit* buffer, size_t size, const Unit* format, va_list arguments) {
    if (format == nullptr || (buffer == nullptr && size > 0)) {
        return -1;
    }
    Output<Unit> out(buffer, size);
    Arguments args;
    va_copy(args.list, arguments);
    bool good = true;
    while (good && *format != 0) {
        if (*format != '%') {
            out.Put(*format++);
        } else if (format[1] == '%') {
            out.Put('%');
            format += 2;
        } else {
            ++format;
            Directive directive;
            good = ParseDirective(format, args, directive) && Convert(out, directive, args);
        }
        good = good && !out.Overflowed();
    }
    va_end(args.list);
    out.Terminate();
    return good ? static_cast<int>(out.Count()) : -1;
}

} // namespace

int ZkFormatV(char* buffer, size_t size, const char* format, va_list arguments) {
    return FormatInto(buffer, size, format, arguments);
}

int ZkFormat(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = ZkFormatV(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

int ZkFormatWV(wchar_t* buffer, size_t count, const wchar_t* format, va_list arguments) {
    return FormatInto(buffer, count, format, arguments);
}

int ZkFormatW(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = ZkFormatWV(buffer, count, format, arguments);
    va_end(arguments);
    return result;
}
