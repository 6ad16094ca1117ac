/*
 * Converts between property-list bytes and PlistValue trees by way of libplist. parse picks the
 * format from the leading magic, screens the bytes first (BinaryKeyCheck and PlistNesting for
 * binary, xmlNumbersAreWellFormed and PlistNesting for XML) so that input libplist would misread
 * or abort on is refused before libplist sees it, then lets libplist build its tree, which
 * fromNode copies into a PlistValue. serialize goes the other way: toNode builds a libplist tree
 * and libplist's writers turn it into bytes. fromNode and the destructor keep their own stacks on
 * the heap; toNode recurses, bounded by maxDepth.
 */
#include "Support/PlistValue.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Support/FileIO.hpp"
#include "Support/OpenStepPlist.hpp"
#include "Support/PlistNesting.hpp"

namespace velmora::support {

namespace {

// Only bytes that begin with this prefix are treated as binary; anything else goes to the XML
// reader.
constexpr std::string_view binaryMagic = "bplist00";

// Lets a Node free its libplist tree, children included, through plist_free when it goes out of
// scope.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// The detail is appended to a fixed German message, so callers pass German text ending in a full
// stop.
[[noreturn]] void throwMalformed(const std::string& detail) {
    throw PlistError(PlistError::Kind::malformed, "Die Property-Liste ist beschädigt: " + detail);
}

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimXmlBlanks(std::string_view text) {
    while (!text.empty() && isXmlBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isXmlBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigits(std::string_view text, bool hex) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(hex && hexLetter)) {
            return false;
        }
    }
    return true;
}

// What the platform's own reader takes as an integer: a sign, then decimal digits or 0x and hex digits.
bool isIntegerText(std::string_view text) {
    // Example: " -0x1F " trims to "-0x1F", loses its sign and passes as the hex digits "1F". A
    // bare "0x" is not longer than two characters, so it goes to the decimal check and fails on
    // "x".
    text = trimXmlBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return isDigits(text.substr(2), true);
    }
    return isDigits(text, false);
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// A decimal number with optional fraction and exponent, or nan and the infinities.
bool isRealText(std::string_view text) {
    // Accepts "1", ".5", "1.", "-2.5e+3" and "nan"; refuses ".", "e5" and "1e" (an exponent
    // without digits) and any trailing text.
    text = trimXmlBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (equalsIgnoringCase(text, "nan") || equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
        return true;
    }
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at - start;
    };
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    // At least one digit on either side of the point is needed.
    if (mantissa == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return at == text.size();
}

// libplist reads "<integer>${INTERVAL}</integer>" as 0 and "<integer>12abc</integer>" as 12; the
// platform refuses such a file, and so do we, rather than invent a value. Comments and CDATA sections
// are skipped; elsewhere in an XML plist a "<" always opens markup.
bool xmlNumbersAreWellFormed(std::string_view xml) {
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        // Numbers inside comments and CDATA sections are text, not values, and are not checked.
        if (rest.starts_with("<!--")) {
            const std::size_t end = xml.find("-->", at + 4);
            if (end == std::string_view::npos) {
                return true;  // libplist decides about the broken comment
            }
            at = end + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = xml.find("]]>", at + 9);
            if (end == std::string_view::npos) {
                return true;
            }
            at = end + 3;
            continue;
        }
        // Each integer or real element's content, up to its closing tag, must pass its check; the
        // first failure refuses the whole file.
        for (const auto& [open, close, check] :
             {std::tuple{std::string_view("<integer>"), std::string_view("</integer>"), &isIntegerText},
              std::tuple{std::string_view("<real>"), std::string_view("</real>"), &isRealText}}) {
            if (rest.starts_with(open)) {
                const std::size_t end = xml.find(close, at + open.size());
                // An element with no closing tag anywhere after it is refused as well.
                if (end == std::string_view::npos ||
                    !check(xml.substr(at + open.size(), end - at - open.size()))) {
                    return false;
                }
            }
        }
        // An empty element has no number in it, so it too is refused rather than read as 0.
        if (rest.starts_with("<integer/>") || rest.starts_with("<real/>")) {
            return false;
        }
        // Moves one character on so the next search finds the next "<" after this one.
        ++at;
    }
    return true;
}

// libplist 2.2 keeps every integer as uint64 and only remembers privately whether it was written
// signed. Its XML writer knows, so a value with the top bit set is asked how it prints.
bool printsNegative(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    // When the writer gives nothing back, the value is treated as signed.
    if (xml == nullptr) {
        return true;
    }
    std::string_view text(xml, length);
    auto start = text.find("<integer>");
    // "<integer>" is nine characters long, so the character after it is the first of the printed
    // number.
    bool negative = start != std::string_view::npos && start + 9 < text.size() && text[start + 9] == '-';
    plist_to_xml_free(xml);
    return negative;
}

// libplist 2.2 aborts the whole process (an assert in plist_get_key_val) when a binary plist holds a
// dictionary key with a NUL byte inside, and no public call reads a key any other way. So before a
// binary plist reaches libplist, every dictionary key is looked at here; a plist this walk cannot
// follow is refused, which libplist would do as well.
class BinaryKeyCheck {
  public:
    explicit BinaryKeyCheck(std::string_view bytes) : bytes_(bytes) {}

    bool keysAreSafe() const {
        constexpr std::size_t headerSize = 8;
        constexpr std::size_t trailerSize = 32;
        if (bytes_.size() < headerSize + trailerSize) {
            return false;
        }
        const std::size_t trailer = bytes_.size() - trailerSize;
        // The 32-byte trailer holds the offset width at byte 6, the reference width at 7, the
        // object count at 8 and the offset table's position at 24.
        const std::size_t offsetSize = byteAt(trailer + 6);
        const std::size_t referenceSize = byteAt(trailer + 7);
        if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8) {
            return false;
        }
        const std::uint64_t objectCount = bigEndian(trailer + 8, 8);
        const std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
        // Divides instead of multiplying so that a huge count in the trailer cannot overflow; the
        // whole offset table must lie before the trailer.
        if (tableOffset < headerSize || tableOffset > trailer ||
            objectCount > (trailer - tableOffset) / offsetSize) {
            return false;
        }
        // Every object in the table is checked, including ones no reference reaches.
        for (std::uint64_t object = 0; object < objectCount; ++object) {
            std::uint64_t offset = bigEndian(tableOffset + object * offsetSize, offsetSize);
            if (offset < headerSize || offset >= trailer) {
                return false;
            }
            std::uint8_t marker = byteAt(offset);
            // Only dictionaries (marker type 0xD) hold keys; every other object is skipped.
            if ((marker >> 4) != 0xD) {
                continue;
            }
            std::uint64_t count = 0;
            std::size_t start = 0;
            // A dictionary lists its count key references first, then as many value references;
            // only the key references are followed here.
            if (!lengthOf(offset, trailer, count, start) || count > (trailer - start) / referenceSize) {
                return false;
            }
            for (std::uint64_t key = 0; key < count; ++key) {
                std::uint64_t keyObject = bigEndian(start + key * referenceSize, referenceSize);
                if (keyObject >= objectCount ||
                    !keyIsSafe(bigEndian(tableOffset + keyObject * offsetSize, offsetSize), trailer)) {
                    return false;
                }
            }
        }
        return true;
    }

  private:
    std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    // Callers keep at + width within the buffer.
    std::uint64_t bigEndian(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | byteAt(at + i);
        }
        return value;
    }

    // An object's element count: the marker's low nibble, or 0xF followed by an integer object.
    bool lengthOf(std::size_t offset, std::size_t end, std::uint64_t& count, std::size_t& start) const {
        // Example: marker 0xD3 means three entries; 0xDF followed by 0x11 means a two-byte count
        // after it, since the width is 1 << 1.
        std::uint8_t nibble = byteAt(offset) & 0x0F;
        if (nibble != 0x0F) {
            count = nibble;
            start = offset + 1;
            return true;
        }
        if (offset + 2 > end) {
            return false;
        }
        std::uint8_t intMarker = byteAt(offset + 1);
        if ((intMarker >> 4) != 0x1) {
            return false;
        }
        // The integer marker's low nibble is the power of two of its width: 0 to 3 give 1 to 8
        // bytes, and larger ones are refused.
        std::size_t width = std::size_t{1} << (intMarker & 0x0F);
        if (width > 8 || offset + 2 + width > end) {
            return false;
        }
        count = bigEndian(offset + 2, width);
        start = offset + 2 + width;
        return true;
    }

    bool keyIsSafe(std::uint64_t offset, std::size_t end) const {
        if (offset < 8 || offset >= end) {
            return false;
        }
        std::uint8_t type = byteAt(offset) >> 4;
        std::uint64_t count = 0;
        std::size_t start = 0;
        // A key must be an ASCII string (0x5) or a UTF-16 string (0x6); any other key type is
        // refused.
        if ((type != 0x5 && type != 0x6) || !lengthOf(offset, end, count, start)) {
            return false;
        }
        // An ASCII key is read byte by byte, a UTF-16 key in two-byte units, and any zero unit is
        // a NUL inside the key.
        const std::uint64_t unit = type == 0x5 ? 1 : 2;
        if (count > (end - start) / unit) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            if (bigEndian(start + i * unit, unit) == 0) {
                return false;
            }
        }
        return true;
    }

    std::string_view bytes_;
};

// Everything but arrays and dictionaries.
PlistValue scalarFromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PlistValue(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Only a value with the top bit set can have been written negative, so the XML writer
            // is asked only for those.
            if (value > static_cast<std::uint64_t>(INT64_MAX) && printsNegative(node)) {
                // The cast reads the bits as two's complement: 0xFFFFFFFFFFFFFFFF becomes -1.
                return PlistValue(static_cast<std::int64_t>(value));
            }
            return PlistValue(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PlistValue(value);
        }
        case PLIST_STRING:
        // A key node reads as an ordinary string.
        case PLIST_KEY: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PlistValue(text == nullptr ? std::string() : std::string(text, length));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            PlistValue::Data data;
            if (bytes != nullptr) {
                data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                            reinterpret_cast<const std::uint8_t*>(bytes) + length);
            }
            return PlistValue(std::move(data));
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // libplist hands out the fraction without its sign; it belongs to the seconds' side.
            // (Dates within the second before the reference date therefore read as after it.)
            double fraction = std::fabs(static_cast<double>(microseconds)) / 1e6;
            // Example: seconds -5 and microseconds 250000 give -5.25, and seconds 3 with the same
            // fraction give 3.25.
            double value = seconds < 0 ? seconds - fraction : seconds + fraction;
            return PlistValue(Date{value});
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return PlistValue(PlistValue::Uid{value});
        }
        default:
            // A node type not handled above makes the whole parse fail rather than drop the value.
            throwMalformed("unbekannter Wertetyp.");
    }
}

// Converts libplist's tree with a stack of its own on the heap: a plist nested to maxDepth is read on
// whatever stack the caller runs on (a guarded call's is small), whatever size a build gives a frame.
PlistValue fromNode(plist_t root) {
    // An array or dictionary whose entries are being converted.
    struct Open {
        // node is libplist's container; value is the PlistValue being filled from it.
        Open(plist_t node, PlistValue value) : node(node), value(std::move(value)) {}

        plist_t node;
        PlistValue value;
        // For an array, the index of the next item to convert; count is its size, read once when
        // it was opened.
        std::uint32_t next = 0;
        std::uint32_t count = 0;
        // A dictionary's iterator, freed with std::free once the entry is popped; arrays leave it
        // empty.
        std::unique_ptr<void, decltype(&std::free)> iterator{nullptr, &std::free};
        // The dictionary key of the entry being converted below this one.
        std::string key;
    };
    std::vector<Open> open;
    std::optional<PlistValue> result;

    // Hands a finished value to the container it belongs in, or makes it the result.
    const auto place = [&](PlistValue value) {
        // Only the root has no open container above it, so result is set exactly once.
        if (open.empty()) {
            result.emplace(std::move(value));
        } else if (PlistValue::Array* array = open.back().value.array()) {
            array->push_back(std::move(value));
        } else {
            // A repeated key keeps its last value, as the plist readers on a Mac do.
            open.back().value.dictionary()->insert_or_assign(std::move(open.back().key), std::move(value));
        }
    };
    // Converts a scalar at once and opens a container, with as many containers above it as are open.
    const auto begin = [&](plist_t node) {
        // open.size() is the number of containers above this node, so a node deeper than maxDepth
        // is refused before it is converted.
        if (open.size() > static_cast<std::size_t>(PlistValue::maxDepth)) {
            throwMalformed("zu tief verschachtelt.");
        }
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY) {
            PlistValue::Array array;
            const std::uint32_t count = plist_array_get_size(node);
            // Reserving up front keeps the array from reallocating as items are pushed.
            array.reserve(count);
            open.emplace_back(node, PlistValue(std::move(array)));
            open.back().count = count;
        } else if (type == PLIST_DICT) {
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            // Without an iterator the dictionary's entries cannot be visited, so it is placed as
            // an empty dictionary.
            if (iterator == nullptr) {
                place(PlistValue(PlistValue::Dictionary{}));
                return;
            }
            open.emplace_back(node, PlistValue(PlistValue::Dictionary{}));
            open.back().iterator.reset(iterator);
        } else {
            place(scalarFromNode(node));
        }
    };

    begin(root);
    // Each round converts one child of the innermost open container, or closes that container once
    // its children are done and hands it to its parent.
    while (!open.empty()) {
        Open& top = open.back();
        plist_t item = nullptr;
        if (top.value.isArray()) {
            if (top.next == top.count) {
                // The value is moved out before pop_back destroys its Open entry, and is placed
                // only after the pop so that it goes into the parent, not into itself.
                PlistValue done = std::move(top.value);
                open.pop_back();
                place(std::move(done));
                continue;
            }
            item = plist_array_get_item(top.node, top.next++);
            if (item == nullptr) {
                throwMalformed("leerer Eintrag in einer Liste.");
            }
        } else {
            char* key = nullptr;
            // libplist sets key to null once the iterator is past the last entry.
            plist_dict_next_item(top.node, top.iterator.get(), &key, &item);
            if (key == nullptr) {
                PlistValue done = std::move(top.value);
                open.pop_back();
                place(std::move(done));
                continue;
            }
            // The key is copied before libplist's copy is freed; place moves it into the
            // dictionary when the value is finished.
            top.key = key;
            std::free(key);
            if (item == nullptr) {
                throwMalformed("Schlüssel „" + top.key + "“ ohne Wert.");
            }
        }
        begin(item);
    }
    // result is always set by now: a scalar root is placed by begin, and a container root when its
    // own entry is popped.
    return std::move(*result);
}

// plist_new_string and plist_dict_set_item take C strings, which would end at a NUL byte, so such
// text is refused instead of shortened.
void checkRepresentable(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        throw PlistError(
            PlistError::Kind::unrepresentable,
            "Ein Text mit einem Null-Zeichen lässt sich nicht in einer Property-Liste speichern.");
    }
}

Node makeUnsignedNode(std::uint64_t value) {
    // plist_new_uint would mark the value as signed and the writers would print it negative;
    // only the XML reader marks a large value as unsigned, so it is made through the reader.
    std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    // The decimal text of the value is parsed as a one-integer XML plist, and the node libplist
    // returns is kept.
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    if (node == nullptr) {
        throw PlistError(PlistError::Kind::unrepresentable, "Die Zahl lässt sich nicht speichern.");
    }
    return Node(node);
}

Node makeDateNode(Date date) {
    double value = date.secondsSinceReferenceDate;
    // A NaN or infinite date is written as the reference date itself.
    if (!std::isfinite(value)) {
        value = 0;
    }
    // libplist counts dates in 32-bit seconds (about 1933 to 2069).
    value = std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                       static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    double whole = std::trunc(value);
    // The fraction keeps the sign of the value: -2.5 gives whole -2 and -500000 microseconds.
    auto microseconds = static_cast<std::int32_t>(std::llround((value - whole) * 1e6));
    auto seconds = static_cast<std::int32_t>(whole);
    // Rounding can reach a whole second, as 0.9999996 does (llround gives 1000000); that second
    // moves into seconds and the fraction becomes 0.
    if (microseconds >= 1000000 || microseconds <= -1000000) {
        seconds += microseconds > 0 ? 1 : -1;
        microseconds = 0;
    }
    return Node(plist_new_date(seconds, microseconds));
}

Node toNode(const PlistValue& value, int depth) {
    // depth counts the containers above this value, as in fromNode, so a tree that parse accepts
    // can also be written.
    if (depth > PlistValue::maxDepth) {
        throw PlistError(PlistError::Kind::unrepresentable, "Die Property-Liste ist zu tief verschachtelt.");
    }
    switch (value.kind()) {
        case PlistValue::Kind::boolean:
            return Node(plist_new_bool(*value.boolean() ? 1 : 0));
        case PlistValue::Kind::integer:
            // integer() yields a value only for the signed alternative; the unsigned alternative
            // goes through makeUnsignedNode.
            if (auto signedValue = value.integer()) {
                return Node(plist_new_uint(static_cast<std::uint64_t>(*signedValue)));
            }
            return makeUnsignedNode(*value.unsignedInteger());
        case PlistValue::Kind::real:
            return Node(plist_new_real(*value.real()));
        case PlistValue::Kind::string:
            checkRepresentable(*value.string());
            return Node(plist_new_string(value.string()->c_str()));
        case PlistValue::Kind::data: {
            const auto& data = *value.data();
            return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
        }
        case PlistValue::Kind::date:
            return makeDateNode(*value.date());
        case PlistValue::Kind::array: {
            Node array(plist_new_array());
            for (const auto& item : *value.array()) {
                // release hands each child to the array; if a later child throws, the array Node
                // frees the children already appended.
                plist_array_append_item(array.get(), toNode(item, depth + 1).release());
            }
            return array;
        }
        case PlistValue::Kind::dictionary: {
            Node dictionary(plist_new_dict());
            for (const auto& [key, item] : *value.dictionary()) {
                checkRepresentable(key);
                // Every key is checked for a NUL byte before it is passed on as a C string.
                plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1).release());
            }
            return dictionary;
        }
        case PlistValue::Kind::uid:
            return Node(plist_new_uid(*value.uid()));
    }
    throw PlistError(PlistError::Kind::unrepresentable, "Unbekannter Wertetyp.");
}

// True only for an array or dictionary holding at least one entry.
bool hasEntries(const PlistValue& value) {
    const PlistValue::Array* items = value.array();
    const PlistValue::Dictionary* entries = value.dictionary();
    return (items != nullptr && !items->empty()) || (entries != nullptr && !entries->empty());
}

}  // namespace

static_assert(std::is_nothrow_move_constructible_v<PlistValue>,
              "the destructor moves values it takes apart; a copy there would recurse");

// Example: an array nested a thousand levels deep is taken apart here one level per round, with no
// destructor running more than one level deep.
PlistValue::~PlistValue() {
    // Arrays and dictionaries below this one move here before their containers go; each then goes
    // with none below it that has entries, so no destructor runs deeper than one level.
    std::vector<PlistValue> pending;
    // Moves out each direct child that has entries and leaves empty or scalar children where they
    // are, since they destroy without going deeper.
    const auto takeNested = [&pending](PlistValue& value) {
        const auto take = [&pending](PlistValue& child) {
            if (hasEntries(child)) {
                pending.push_back(std::move(child));
            }
        };
        if (Array* items = value.array()) {
            for (PlistValue& item : *items) {
                take(item);
            }
        } else if (Dictionary* entries = value.dictionary()) {
            for (auto& entry : *entries) {
                take(entry.second);
            }
        }
    };
    takeNested(*this);
    while (!pending.empty()) {
        // The value taken here goes out of scope at the end of the round, after its own nested
        // children have been moved into pending.
        PlistValue value = std::move(pending.back());
        pending.pop_back();
        takeNested(value);
    }
}

PlistValue::Kind PlistValue::kind() const {
    // The indices follow the order of storage_'s alternatives, so a change to that order must
    // change this switch; 1 and 2 are the signed and unsigned integers.
    switch (storage_.index()) {
        case 0:
            return Kind::boolean;
        case 1:
        case 2:
            return Kind::integer;
        case 3:
            return Kind::real;
        case 4:
            return Kind::string;
        case 5:
            return Kind::data;
        case 6:
            return Kind::date;
        case 7:
            return Kind::array;
        case 8:
            return Kind::dictionary;
        default:
            return Kind::uid;
    }
}

std::optional<bool> PlistValue::boolean() const {
    if (auto* value = std::get_if<bool>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PlistValue::integer() const {
    if (auto* value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

// A signed value is returned only when it is not negative; an unsigned one always is.
std::optional<std::uint64_t> PlistValue::unsignedInteger() const {
    if (auto* value = std::get_if<std::int64_t>(&storage_)) {
        if (*value >= 0) {
            return static_cast<std::uint64_t>(*value);
        }
        return std::nullopt;
    }
    if (auto* value = std::get_if<std::uint64_t>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> PlistValue::real() const {
    if (auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

// Integers are widened to double, so values beyond 2^53 lose their lowest digits.
std::optional<double> PlistValue::number() const {
    if (auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    if (auto* value = std::get_if<std::int64_t>(&storage_)) {
        return static_cast<double>(*value);
    }
    if (auto* value = std::get_if<std::uint64_t>(&storage_)) {
        return static_cast<double>(*value);
    }
    return std::nullopt;
}

const std::string* PlistValue::string() const {
    return std::get_if<std::string>(&storage_);
}

const PlistValue::Data* PlistValue::data() const {
    return std::get_if<Data>(&storage_);
}

std::optional<Date> PlistValue::date() const {
    if (auto* value = std::get_if<Date>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

const PlistValue::Array* PlistValue::array() const {
    return std::get_if<Array>(&storage_);
}
PlistValue::Array* PlistValue::array() {
    return std::get_if<Array>(&storage_);
}

const PlistValue::Dictionary* PlistValue::dictionary() const {
    return std::get_if<Dictionary>(&storage_);
}
PlistValue::Dictionary* PlistValue::dictionary() {
    return std::get_if<Dictionary>(&storage_);
}

std::optional<std::uint64_t> PlistValue::uid() const {
    if (auto* value = std::get_if<Uid>(&storage_)) {
        return value->value;
    }
    return std::nullopt;
}

const PlistValue* PlistValue::get(std::string_view key) const {
    const Dictionary* entries = dictionary();
    if (entries == nullptr) {
        return nullptr;
    }
    // A std::string is built from the key for the lookup.
    auto found = entries->find(std::string(key));
    return found == entries->end() ? nullptr : &found->second;
}

const std::string* PlistValue::stringForKey(std::string_view key) const {
    const PlistValue* value = get(key);
    // Null both when the key is absent and when its value is not a string; booleanForKey below
    // treats a missing key and another type the same way.
    return value == nullptr ? nullptr : value->string();
}

std::optional<bool> PlistValue::booleanForKey(std::string_view key) const {
    const PlistValue* value = get(key);
    return value == nullptr ? std::nullopt : value->boolean();
}

PlistFormat PlistValue::detectFormat(std::string_view bytes) {
    // Any input without the binary magic counts as XML, OpenStep text included.
    return bytes.substr(0, binaryMagic.size()) == binaryMagic ? PlistFormat::binary : PlistFormat::xml;
}

PlistValue PlistValue::parse(std::string_view bytes, PlistFormat* formatOut) {
    // libplist takes the length as a 32-bit count, so longer input is refused before any cast.
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw PlistError(PlistError::Kind::tooLarge, "Die Property-Liste ist zu groß.");
    }
    if (bytes.empty()) {
        throwMalformed("die Datei ist leer.");
    }
    PlistFormat format = detectFormat(bytes);
    plist_t root = nullptr;
    // libplist reports no errors; a null result is the only sign of a failure.
    if (format == PlistFormat::binary) {
        // Both screens run before plist_from_bin: libplist aborts the process on a key with a NUL
        // byte and recurses once per level of nesting.
        if (!BinaryKeyCheck(bytes).keysAreSafe()) {
            throwMalformed("kein gültiges Binärformat.");
        }
        if (!PlistNesting::binaryWithin(bytes, maxDepth)) {
            throwMalformed("zu tief verschachtelt.");
        }
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    } else {
        if (!xmlNumbersAreWellFormed(bytes)) {
            throwMalformed("eine Zahl im XML-Format ist keine Zahl.");
        }
        // An array or dictionary n levels below the top is the (n + 1)th one open.
        if (!PlistNesting::xmlWithin(bytes, maxDepth + 1)) {
            throwMalformed("zu tief verschachtelt.");
        }
        plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    }
    if (root == nullptr) {
        throwMalformed(format == PlistFormat::binary ? "kein gültiges Binärformat."
                                                     : "kein gültiges XML-Format.");
    }
    // guard frees libplist's tree whether fromNode returns or throws.
    Node guard(root);
    PlistValue value = fromNode(root);
    // formatOut is written only after a successful parse and conversion.
    if (formatOut != nullptr) {
        *formatOut = format;
    }
    return value;
}

std::optional<PlistValue> PlistValue::tryParse(std::string_view bytes, PlistFormat* formatOut) {
    // Only PlistError is turned into an empty result; any other exception still propagates.
    try {
        return parse(bytes, formatOut);
    } catch (const PlistError&) {
        return std::nullopt;
    }
}

std::optional<PlistValue> PlistValue::parseAnyFormat(std::string_view bytes) {
    if (auto value = tryParse(bytes)) {
        return value;
    }
    // A binary plist that failed is not tried as OpenStep text; XML that failed is.
    if (detectFormat(bytes) == PlistFormat::binary) {
        return std::nullopt;
    }
    return OpenStepPlist::parse(bytes);
}

std::string PlistValue::serialize(PlistFormat format) const {
    // toNode throws PlistError for NUL bytes, excess depth or an unknown kind before any bytes are
    // written.
    Node root = toNode(*this, 0);
    char* buffer = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::binary) {
        plist_to_bin(root.get(), &buffer, &length);
    } else {
        plist_to_xml(root.get(), &buffer, &length);
    }
    if (buffer == nullptr) {
        throw PlistError(PlistError::Kind::unrepresentable, "Die Property-Liste lässt sich nicht schreiben.");
    }
    // The bytes are copied out before libplist's buffer is freed with the call that matches the
    // writer used.
    std::string bytes(buffer, length);
    if (format == PlistFormat::binary) {
        plist_to_bin_free(buffer);
    } else {
        plist_to_xml_free(buffer);
    }
    return bytes;
}

PlistValue PlistValue::readFromFile(const std::filesystem::path& path, std::size_t maxBytes,
                                    PlistFormat* formatOut) {
    // readFile is given maxBytes; its result then goes through the same checks as any other bytes
    // passed to parse.
    return parse(readFile(path, maxBytes), formatOut);
}

void PlistValue::writeToFile(const std::filesystem::path& path, PlistFormat format) const {
    // serialize runs first, so a value that cannot be written throws before the file is touched.
    writeFileAtomically(path, serialize(format));
}

std::string_view kindName(PlistValue::Kind kind) {
    switch (kind) {
        case PlistValue::Kind::boolean:
            return "boolean";
        case PlistValue::Kind::integer:
            return "integer";
        case PlistValue::Kind::real:
            return "real";
        case PlistValue::Kind::string:
            return "string";
        case PlistValue::Kind::data:
            return "data";
        case PlistValue::Kind::date:
            return "date";
        case PlistValue::Kind::array:
            return "array";
        case PlistValue::Kind::dictionary:
            return "dictionary";
        case PlistValue::Kind::uid:
            return "uid";
    }
    // Reached only by a Kind value outside the enumerators listed above.
    return "unknown";
}

}  // namespace velmora::support
