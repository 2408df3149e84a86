#include "platform/msi/CommandLine.h"

#include <cctype>

namespace zk::msi {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Property names are identifiers: a letter or underscore, then letters, digits, underscores and
// periods.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNamePart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (at_ < text_.size() && IsBlank(text_[at_]))
            ++at_;
    }
    bool AtEnd() const { return at_ == text_.size(); }

    bool ReadName(std::string& name) {
        if (AtEnd() || !IsNameStart(text_[at_]))
            return false;
        size_t start = at_;
        while (at_ < text_.size() && IsNamePart(text_[at_]))
            ++at_;
        name.assign(text_.substr(start, at_ - start));
        return true;
    }

    bool Expect(char c) {
        if (AtEnd() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    // A quoted value ends at a quote that is not doubled; an unquoted one at the next blank.
    bool ReadValue(std::string& value) {
        value.clear();
        if (!AtEnd() && text_[at_] == '"') {
            ++at_;
            while (true) {
                if (AtEnd())
                    return false;
                char c = text_[at_++];
                if (c != '"') {
                    value += c;
                } else if (!AtEnd() && text_[at_] == '"') {
                    value += '"';
                    ++at_;
                } else {
                    return AtEnd() || IsBlank(text_[at_]);
                }
            }
        }
        while (!AtEnd() && !IsBlank(text_[at_])) {
            if (text_[at_] == '"')
                return false;
            value += text_[at_++];
        }
        return true;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

} // namespace

UINT ParseCommandLine(std::string_view commandLine, std::vector<PropertySetting>& settings) {
    settings.clear();
    std::vector<PropertySetting> parsed;
    Reader reader(commandLine);
    while (true) {
        reader.SkipBlanks();
        if (reader.AtEnd())
            break;
        PropertySetting setting;
        if (!reader.ReadName(setting.name) || !reader.Expect('=') ||
            !reader.ReadValue(setting.value))
            return ERROR_INVALID_COMMAND_LINE;
        bool replaced = false;
        for (PropertySetting& earlier : parsed) {
            if (earlier.name == setting.name) {
                earlier.value = setting.value;
                replaced = true;
            }
        }
        if (!replaced)
            parsed.push_back(std::move(setting));
    }
    settings = std::move(parsed);
    return ERROR_SUCCESS;
}

} // namespace zk::msi
