#include "platform/msi/Condition.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace zk::msi {

namespace {

enum class Kind {
    End,
    Integer,
    Text,   // "literal"
    Symbol, // property, or a prefixed name
    Not,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
    Compare, // any comparison or substring operator
    Open,
    Close,
};

enum class Operator {
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Contains,
    Starts,
    Ends
};

struct Token {
    Kind kind = Kind::End;
    std::string text;   // the literal's text, or the symbol's name
    char prefix = 0;    // for symbols: 0, '%', '$', '?', '&' or '!'
    int64_t number = 0; // for integers
    Operator op = Operator::Equal;
    bool ignoreCase = false;
};

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNamePart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Splits the condition into tokens; false on a character or literal that cannot start one.
bool Tokenize(std::string_view text, std::vector<Token>& tokens) {
    size_t at = 0;
    while (true) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        Token token;
        if (at == text.size()) {
            tokens.push_back(token);
            return true;
        }
        char c = text[at];
        if (c == '(' || c == ')') {
            token.kind = c == '(' ? Kind::Open : Kind::Close;
            ++at;
        } else if (c == '"') {
            size_t end = text.find('"', at + 1);
            if (end == std::string_view::npos)
                return false;
            token.kind = Kind::Text;
            token.text = text.substr(at + 1, end - at - 1);
            at = end + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && at + 1 < text.size() &&
                    std::isdigit(static_cast<unsigned char>(text[at + 1])))) {
            size_t end = at + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            auto [next, error] = std::from_chars(text.data() + at, text.data() + end, token.number);
            if (error != std::errc() || token.number < INT32_MIN || token.number > INT32_MAX)
                return false;
            token.kind = Kind::Integer;
            at = end;
        } else if (c == '%' || c == '$' || c == '?' || c == '&' || c == '!' || IsNameStart(c)) {
            if (!IsNameStart(c)) {
                token.prefix = c;
                ++at;
            }
            size_t start = at;
            while (at < text.size() && IsNamePart(text[at]))
                ++at;
            if (at == start || !IsNameStart(text[start]))
                return false;
            token.kind = Kind::Symbol;
            token.text = text.substr(start, at - start);
            if (token.prefix == 0) {
                std::string word = Upper(token.text);
                static const std::pair<const char*, Kind> kWords[] = {
                    {"NOT", Kind::Not}, {"AND", Kind::And}, {"OR", Kind::Or},
                    {"XOR", Kind::Xor}, {"EQV", Kind::Eqv}, {"IMP", Kind::Imp},
                };
                for (const auto& [name, kind] : kWords) {
                    if (word == name)
                        token.kind = kind;
                }
            }
        } else {
            if (c == '~') {
                token.ignoreCase = true;
                ++at;
            }
            static const std::pair<const char*, Operator> kOperators[] = {
                {"<>", Operator::NotEqual},     {"<=", Operator::LessEqual},
                {">=", Operator::GreaterEqual}, {"><", Operator::Contains},
                {"<<", Operator::Starts},       {">>", Operator::Ends},
                {"=", Operator::Equal},         {"<", Operator::Less},
                {">", Operator::Greater},
            };
            bool matched = false;
            for (const auto& [spelling, op] : kOperators) {
                std::string_view word(spelling);
                if (text.substr(at, word.size()) == word) {
                    token.kind = Kind::Compare;
                    token.op = op;
                    at += word.size();
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return false;
        }
        tokens.push_back(std::move(token));
    }
}

// A value as the condition sees it: a number, or text that may still read as one.
struct Value {
    bool isInteger = false; // an integer literal or a component or feature state
    int64_t number = 0;
    std::string text;
};

std::optional<int64_t> AsInteger(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    int64_t number = 0;
    auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || next != text.data() + text.size() || number < INT32_MIN ||
        number > INT32_MAX)
        return std::nullopt;
    return number;
}

bool CompareIntegers(Operator op, int64_t left, int64_t right) {
    auto l = static_cast<uint32_t>(left);
    auto r = static_cast<uint32_t>(right);
    switch (op) {
    case Operator::Equal:
        return left == right;
    case Operator::NotEqual:
        return left != right;
    case Operator::Less:
        return left < right;
    case Operator::Greater:
        return left > right;
    case Operator::LessEqual:
        return left <= right;
    case Operator::GreaterEqual:
        return left >= right;
    case Operator::Contains:
        return (l & r) != 0;
    case Operator::Starts:
        return (l >> 16) == r;
    case Operator::Ends:
        return (l & 0xFFFF) == r;
    }
    return false;
}

bool CompareTexts(Operator op, std::string left, std::string right, bool ignoreCase) {
    if (ignoreCase) {
        left = Upper(left);
        right = Upper(right);
    }
    int order = left.compare(right);
    switch (op) {
    case Operator::Equal:
        return order == 0;
    case Operator::NotEqual:
        return order != 0;
    case Operator::Less:
        return order < 0;
    case Operator::Greater:
        return order > 0;
    case Operator::LessEqual:
        return order <= 0;
    case Operator::GreaterEqual:
        return order >= 0;
    case Operator::Contains:
        return left.find(right) != std::string::npos;
    case Operator::Starts:
        return left.compare(0, right.size(), right) == 0;
    case Operator::Ends:
        return left.size() >= right.size() &&
               left.compare(left.size() - right.size(), right.size(), right) == 0;
    }
    return false;
}

// Recursive descent, lowest precedence first: IMP, EQV, XOR, OR, AND, NOT, then terms.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, const ConditionContext& context)
        : tokens_(tokens), context_(context) {}

    bool Parse(bool& result) {
        if (!Imp(result))
            return false;
        return Peek().kind == Kind::End;
    }

private:
    const Token& Peek() const { return tokens_[at_]; }
    const Token& Take() { return tokens_[at_ < tokens_.size() - 1 ? at_++ : at_]; }

    // One level of left-associative binary operators.
    template <typename Next, typename Combine>
    bool Binary(Kind kind, Next next, Combine combine, bool& result) {
        if (!(this->*next)(result))
            return false;
        while (Peek().kind == kind) {
            Take();
            bool right = false;
            if (!(this->*next)(right))
                return false;
            result = combine(result, right);
        }
        return true;
    }

    bool Imp(bool& r) {
        return Binary(
            Kind::Imp, &Parser::Eqv, [](bool a, bool b) { return !a || b; }, r);
    }
    bool Eqv(bool& r) {
        return Binary(
            Kind::Eqv, &Parser::Xor, [](bool a, bool b) { return a == b; }, r);
    }
    bool Xor(bool& r) {
        return Binary(
            Kind::Xor, &Parser::Or, [](bool a, bool b) { return a != b; }, r);
    }
    bool Or(bool& r) {
        return Binary(
            Kind::Or, &Parser::And, [](bool a, bool b) { return a || b; }, r);
    }
    bool And(bool& r) {
        return Binary(
            Kind::And, &Parser::Factor, [](bool a, bool b) { return a && b; }, r);
    }

    bool Factor(bool& result) {
        if (Peek().kind == Kind::Not) {
            Take();
            if (!Factor(result))
                return false;
            result = !result;
            return true;
        }
        return Term(result);
    }

    bool Term(bool& result) {
        if (Peek().kind == Kind::Open) {
            Take();
            if (!Imp(result) || Peek().kind != Kind::Close)
                return false;
            Take();
            return true;
        }
        Value left;
        if (!ReadValue(left))
            return false;
        if (Peek().kind != Kind::Compare) {
            result = left.isInteger ? left.number != 0 : !left.text.empty();
            return true;
        }
        Token op = Take();
        Value right;
        if (!ReadValue(right))
            return false;
        result = Compare(op, left, right);
        return true;
    }

    bool ReadValue(Value& value) {
        const Token& token = Take();
        switch (token.kind) {
        case Kind::Integer:
            value.isInteger = true;
            value.number = token.number;
            return true;
        case Kind::Text:
            value.text = token.text;
            return true;
        case Kind::Symbol:
            switch (token.prefix) {
            case 0:
                value.text = context_.Property(token.text);
                return true;
            case '%':
                value.text = context_.Environment(token.text);
                return true;
            case '$':
                value.number = context_.ComponentAction(token.text);
                break;
            case '?':
                value.number = context_.ComponentState(token.text);
                break;
            case '&':
                value.number = context_.FeatureAction(token.text);
                break;
            default:
                value.number = context_.FeatureState(token.text);
                break;
            }
            value.isInteger = true;
            return true;
        default:
            return false;
        }
    }

    static bool Compare(const Token& op, const Value& left, const Value& right) {
        if (left.isInteger || right.isInteger) {
            std::optional<int64_t> l = left.isInteger ? left.number : AsInteger(left.text);
            std::optional<int64_t> r = right.isInteger ? right.number : AsInteger(right.text);
            // An integer against text that is no integer is false, except for "<>".
            if (!l || !r)
                return op.op == Operator::NotEqual;
            return CompareIntegers(op.op, *l, *r);
        }
        return CompareTexts(op.op, left.text, right.text, op.ignoreCase);
    }

    const std::vector<Token>& tokens_;
    const ConditionContext& context_;
    size_t at_ = 0;
};

} // namespace

ConditionResult EvaluateCondition(std::string_view condition, const ConditionContext& context) {
    std::vector<Token> tokens;
    if (!Tokenize(condition, tokens))
        return ConditionResult::Error;
    if (tokens.size() == 1)
        return ConditionResult::True;
    bool result = false;
    Parser parser(tokens, context);
    if (!parser.Parse(result))
        return ConditionResult::Error;
    return result ? ConditionResult::True : ConditionResult::False;
}

} // namespace zk::msi
