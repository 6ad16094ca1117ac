/*
 * Reads OpenStep-format text by recursive descent. Parser holds the text, a cursor and a failure
 * flag; document() parses one value and then demands that only white space and comments follow it.
 * parseValue picks the form from the first character, and dictionaries and arrays call back into
 * it with depth + 1, so recursion stops after PlistValue::maxDepth levels. Each failure returns an
 * empty optional up the chain, and failed_ records the one failure skipSpace cannot return, a
 * block comment left open. OpenStepPlist::parse drops a UTF-8 byte-order mark and runs one Parser
 * over the rest.
 */
#include "Support/OpenStepPlist.hpp"

#include "Support/HexDigit.hpp"
#include "Support/TextUnicode.hpp"

namespace velmora::support {

namespace {

class Parser {
  public:
    // text_ is a view, so the caller's text must outlive the parser and every call on it.
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<PlistValue> document() {
        auto value = parseValue(0);
        if (!value) {
            return std::nullopt;
        }
        skipSpace();
        if (failed_ || at_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // Any character outside this set ends an unquoted run, so "=", ";", ",", quotes and brackets
    // always delimit one.
    static bool isUnquotedCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    bool atEnd() const { return at_ >= text_.size(); }
    // At the end peek gives '\0', which matches none of the punctuation the callers test for, so
    // truncated text fails at the next check.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }

    void skipSpace() {
        while (!atEnd()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                const auto end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(at_, 2) == "/*") {
                const auto end = text_.find("*/", at_ + 2);
                // An unterminated block comment cannot be reported as a return value here, so it
                // sets failed_ and moves to the end, and the caller's next check fails.
                if (end == std::string_view::npos) {
                    failed_ = true;
                    at_ = text_.size();
                    return;
                }
                at_ = end + 2;
            } else {
                return;
            }
        }
    }

    std::optional<PlistValue> parseValue(int depth) {
        // depth counts the containers above this value, the top value being 0; a value at maxDepth
        // + 1 fails before anything of it is read.
        if (depth > PlistValue::maxDepth) {
            return std::nullopt;
        }
        skipSpace();
        if (failed_ || atEnd()) {
            return std::nullopt;
        }
        const char c = peek();
        if (c == '{') {
            return parseDictionary(depth);
        }
        if (c == '(') {
            return parseArray(depth);
        }
        if (c == '<') {
            return parseData();
        }
        // Anything else must be a string; a character that can start neither a quoted nor an
        // unquoted string yields nullopt here.
        auto text = parseString();
        if (!text) {
            return std::nullopt;
        }
        return PlistValue(std::move(*text));
    }

    std::optional<PlistValue> parseDictionary(int depth) {
        ++at_;
        PlistValue::Dictionary entries;
        for (;;) {
            skipSpace();
            if (failed_ || atEnd()) {
                return std::nullopt;
            }
            if (peek() == '}') {
                ++at_;
                return PlistValue(std::move(entries));
            }
            // Keys are always strings, quoted or unquoted; a dictionary or data key fails here.
            auto key = parseString();
            if (!key) {
                return std::nullopt;
            }
            skipSpace();
            if (peek() == ';') {
                ++at_;
                // The key is copied because it is also the value: { "OK"; } gives OK = "OK".
                entries.insert_or_assign(*key, PlistValue(*key));
                continue;
            }
            if (peek() != '=') {
                return std::nullopt;
            }
            ++at_;
            auto value = parseValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            skipSpace();
            if (peek() != ';') {
                return std::nullopt;
            }
            ++at_;
            // A repeated key keeps its last value: { a = 1; a = 2; } gives a = "2".
            entries.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

    std::optional<PlistValue> parseArray(int depth) {
        ++at_;
        PlistValue::Array items;
        for (;;) {
            skipSpace();
            if (failed_ || atEnd()) {
                return std::nullopt;
            }
            if (peek() == ')') {
                ++at_;
                return PlistValue(std::move(items));
            }
            auto value = parseValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            items.push_back(std::move(*value));
            skipSpace();
            // After a comma the loop's ")" check closes the array, so ( a, b, ) holds two items; (
            // a b ) fails because b is neither "," nor ")".
            if (peek() == ',') {
                ++at_;
            } else if (peek() != ')') {
                return std::nullopt;
            }
        }
    }

    std::optional<PlistValue> parseData() {
        ++at_;
        PlistValue::Data bytes;
        // The first hex digit of the byte being built, or -1 when none is pending: <0fa1> gives
        // 0x0F and 0xA1.
        int high = -1;
        while (!atEnd()) {
            const char c = text_[at_++];
            if (c == '>') {
                // An odd number of hex digits leaves half a byte and is refused.
                if (high >= 0) {
                    return std::nullopt;
                }
                return PlistValue(std::move(bytes));
            }
            // White space may fall anywhere, even between the two digits of one byte.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                continue;
            }
            const int digit = hexDigitValue(c);
            if (digit < 0) {
                return std::nullopt;
            }
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
                high = -1;
            }
        }
        // No closing ">" before the end.
        return std::nullopt;
    }

    std::optional<std::string> parseString() {
        const char c = peek();
        if (c == '"' || c == '\'') {
            return parseQuoted(c);
        }
        const std::size_t start = at_;
        while (!atEnd() && isUnquotedCharacter(text_[at_])) {
            ++at_;
        }
        if (at_ == start) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    std::optional<std::string> parseQuoted(char quote) {
        ++at_;
        std::string out;
        char32_t pendingHighSurrogate = 0;
        while (!atEnd()) {
            const char c = text_[at_++];
            // A high surrogate still waiting at the closing quote becomes U+FFFD.
            if (c == quote) {
                if (pendingHighSurrogate != 0) {
                    appendUtf8(out, 0xFFFD);
                }
                return out;
            }
            if (c != '\\') {
                // Unescaped bytes are copied unchanged, so UTF-8 text passes through as it is.
                out.push_back(c);
                continue;
            }
            // A backslash as the last character cannot end the string.
            if (atEnd()) {
                return std::nullopt;
            }
            const char escape = text_[at_++];
            char32_t codePoint = 0;
            switch (escape) {
                case 'a':
                    out.push_back('\a');
                    continue;
                case 'b':
                    out.push_back('\b');
                    continue;
                case 'f':
                    out.push_back('\f');
                    continue;
                case 'n':
                    out.push_back('\n');
                    continue;
                case 'r':
                    out.push_back('\r');
                    continue;
                case 't':
                    out.push_back('\t');
                    continue;
                case 'v':
                    out.push_back('\v');
                    continue;
                case 'U':
                case 'u': {
                    for (int i = 0; i < 4; ++i) {
                        const int digit = atEnd() ? -1 : hexDigitValue(text_[at_]);
                        if (digit < 0) {
                            break;
                        }
                        codePoint = codePoint * 16 + static_cast<char32_t>(digit);
                        ++at_;
                    }
                    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                        pendingHighSurrogate = codePoint;
                        continue;
                    }
                    // A low surrogate after a held high one joins it: \UD83D\UDE00 gives 0x10000 +
                    // (0x3D << 10) + 0x200 = U+1F600.
                    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF && pendingHighSurrogate != 0) {
                        codePoint = 0x10000 + ((pendingHighSurrogate - 0xD800) << 10) + (codePoint - 0xDC00);
                        pendingHighSurrogate = 0;
                    }
                    appendUtf8(out, codePoint);
                    continue;
                }
                default:
                    break;
            }
            // Up to three octal digits make one code point, appended as UTF-8: \101 is 65, "A";
            // \351 is 233, written as two bytes.
            if (escape >= '0' && escape <= '7') {
                codePoint = static_cast<char32_t>(escape - '0');
                for (int i = 0; i < 2 && !atEnd() && text_[at_] >= '0' && text_[at_] <= '7'; ++i) {
                    codePoint = codePoint * 8 + static_cast<char32_t>(text_[at_++] - '0');
                }
                appendUtf8(out, codePoint);
                continue;
            }
            // \" \' \\ and any other character stand for themselves.
            out.push_back(escape);
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace

std::optional<PlistValue> OpenStepPlist::parse(std::string_view text) {
    // Editors save .strings files with a UTF-8 byte-order mark; the platform reads past it.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return Parser(text).document();
}

}  // namespace velmora::support
