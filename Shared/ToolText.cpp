#include "Shared/ToolText.hpp"

namespace velmora::shared {

namespace {

// Length of the code point at the start of `text` when it is one of `set`, else 0.
template <std::size_t N>
std::size_t matchAtStart(std::string_view text, const std::string_view (&set)[N]) {
    for (const auto& candidate : set) {
        if (text.starts_with(candidate)) {
            return candidate.size();
        }
    }
    return 0;
}

template <std::size_t N>
std::size_t matchAtEnd(std::string_view text, const std::string_view (&set)[N]) {
    for (const auto& candidate : set) {
        if (text.ends_with(candidate)) {
            return candidate.size();
        }
    }
    return 0;
}

// Unicode general category Zs, plus the tab.
constexpr std::string_view blanks[] = {
    " ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};

constexpr std::string_view blanksAndBreaks[] = {
    " ",      "\t",     "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
    "\n",     "\v",     "\f",     "\r",     "\u0085", "\u2028", "\u2029",
};

// CR LF first, so that it is taken as one break.
constexpr std::string_view lineBreaks[] = {
    "\r\n", "\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029",
};

template <std::size_t N>
std::string_view trim(std::string_view text, const std::string_view (&set)[N]) {
    while (std::size_t n = matchAtStart(text, set)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = matchAtEnd(text, set)) {
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace

std::string_view ToolText::trimBlanks(std::string_view text) {
    return trim(text, blanks);
}

std::size_t ToolText::blankLengthAtStart(std::string_view text) {
    return matchAtStart(text, blanks);
}

std::string_view ToolText::trimWhitespace(std::string_view text) {
    return trim(text, blanksAndBreaks);
}

std::vector<std::string_view> ToolText::splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t n = matchAtStart(text.substr(i), lineBreaks)) {
            if (i > start) {
                lines.push_back(text.substr(start, i - start));
            }
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

}  // namespace velmora::shared
