#include "Shared/ToolText.hpp"

#include <array>

namespace velmora::shared {

namespace {

// Which bytes begin one of the texts of `set`: most bytes of tool output begin none, and a look at one
// byte spares comparing it with every candidate.
template <std::size_t N>
constexpr std::array<bool, 256> leadBytes(const std::string_view (&set)[N]) {
    std::array<bool, 256> leads{};
    for (const auto& candidate : set) {
        leads[static_cast<unsigned char>(candidate.front())] = true;
    }
    return leads;
}

// Length of the code point at the start of `text` when it is one of `set`, else 0.
template <std::size_t N>
std::size_t matchAtStart(std::string_view text, const std::string_view (&set)[N],
                         const std::array<bool, 256>& leads) {
    if (text.empty() || !leads[static_cast<unsigned char>(text.front())]) {
        return 0;
    }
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

constexpr std::array<bool, 256> blankLeads = leadBytes(blanks);
constexpr std::array<bool, 256> blankOrBreakLeads = leadBytes(blanksAndBreaks);
constexpr std::array<bool, 256> lineBreakLeads = leadBytes(lineBreaks);

template <std::size_t N>
std::string_view trim(std::string_view text, const std::string_view (&set)[N],
                      const std::array<bool, 256>& leads) {
    while (std::size_t n = matchAtStart(text, set, leads)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = matchAtEnd(text, set)) {
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace

std::string_view ToolText::trimBlanks(std::string_view text) {
    return trim(text, blanks, blankLeads);
}

std::size_t ToolText::blankLengthAtStart(std::string_view text) {
    return matchAtStart(text, blanks, blankLeads);
}

std::string_view ToolText::trimWhitespace(std::string_view text) {
    return trim(text, blanksAndBreaks, blankOrBreakLeads);
}

std::vector<std::string_view> ToolText::splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t n = matchAtStart(text.substr(i), lineBreaks, lineBreakLeads)) {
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
