#include "Support/PlistNesting.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::support::PlistNesting {

namespace {

class BinaryTable {
  public:
    explicit BinaryTable(std::string_view bytes) : bytes_(bytes) {}

    bool within(std::size_t limit) const {
        if (bytes_.size() < headerSize + trailerSize) {
            return false;
        }
        const std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = byteAt(trailer + 6);
        referenceSize_ = byteAt(trailer + 7);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) {
            return false;
        }
        objectCount_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        end_ = trailer;
        if (tableOffset_ < headerSize || tableOffset_ > trailer ||
            objectCount_ > (trailer - tableOffset_) / offsetSize_ || top >= objectCount_) {
            return false;
        }
        return walk(top, limit);
    }

  private:
    static constexpr std::size_t headerSize = 8;
    static constexpr std::size_t trailerSize = 32;
    static constexpr std::uint32_t unseen = UINT32_MAX;
    static constexpr std::uint32_t entered = UINT32_MAX - 1;
    // Values a small plist may make of shared objects beyond one per byte of the file.
    static constexpr std::uint64_t minimumValueAllowance = 1 << 20;

    struct Children {
        std::size_t start = 0;
        std::uint64_t count = 0;
    };
    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next = 0;
        std::uint32_t height = 0;  // of the children finished so far, plus one
        std::uint64_t values = 1;  // this object and the values below the children finished so far
    };

    // Depth-first from the top object with an explicit stack. Each object's height (levels below it)
    // and the number of values libplist makes of it are kept once known, so an object referenced from
    // many places costs one visit here. libplist makes a copy for every reference, though: an array
    // holding the next one twice, thirty levels deep, is a billion values from a few hundred bytes.
    bool walk(std::uint64_t top, std::size_t limit) const {
        const std::uint64_t maxValues = std::max<std::uint64_t>(bytes_.size(), minimumValueAllowance);
        std::vector<std::uint32_t> heights(objectCount_, unseen);
        std::vector<std::uint64_t> values(objectCount_, 0);
        std::vector<Frame> stack;
        const auto enter = [&](std::uint64_t object) {
            Children children;
            if (!childrenOf(object, children)) {
                return false;
            }
            heights[object] = entered;
            stack.push_back(Frame{object, children});
            return true;
        };
        if (!enter(top)) {
            return false;
        }
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children.count) {
                heights[frame.object] = frame.height;
                values[frame.object] = frame.values;
                const std::uint32_t finished = frame.height;
                const std::uint64_t made = frame.values;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    parent.height = std::max(parent.height, finished + 1);
                    if ((parent.values += made) > maxValues) {
                        return false;
                    }
                }
                continue;
            }
            const std::uint64_t child =
                bigEndian(frame.children.start + frame.next * referenceSize_, referenceSize_);
            ++frame.next;
            if (child >= objectCount_ || heights[child] == entered) {
                return false;
            }
            if (heights[child] != unseen) {
                // stack.size() levels lie above the child, the top object at level 0.
                if (stack.size() + heights[child] > limit) {
                    return false;
                }
                frame.height = std::max(frame.height, heights[child] + 1);
                if ((frame.values += values[child]) > maxValues) {
                    return false;
                }
                continue;
            }
            if (stack.size() > limit || !enter(child)) {
                return false;
            }
        }
        return true;
    }

    // The references an object holds: an array's or set's elements, a dictionary's keys and values,
    // none for the rest.
    bool childrenOf(std::uint64_t object, Children& children) const {
        const std::uint64_t offset = bigEndian(tableOffset_ + object * offsetSize_, offsetSize_);
        if (offset < headerSize || offset >= end_) {
            return false;
        }
        const std::uint8_t type = byteAt(offset) >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) {
            return true;
        }
        std::uint64_t count = 0;
        if (!lengthOf(offset, count, children.start)) {
            return false;
        }
        const std::uint64_t room = (end_ - children.start) / referenceSize_;
        if (count > room || (type == 0xD && count > room / 2)) {
            return false;
        }
        children.count = type == 0xD ? count * 2 : count;
        return true;
    }

    // An object's element count: the marker's low nibble, or 0xF followed by an integer object.
    bool lengthOf(std::size_t offset, std::uint64_t& count, std::size_t& start) const {
        const std::uint8_t nibble = byteAt(offset) & 0x0F;
        if (nibble != 0x0F) {
            count = nibble;
            start = offset + 1;
            return true;
        }
        if (offset + 2 > end_) {
            return false;
        }
        const std::uint8_t intMarker = byteAt(offset + 1);
        if ((intMarker >> 4) != 0x1) {
            return false;
        }
        const std::size_t width = std::size_t{1} << (intMarker & 0x0F);
        if (width > 8 || offset + 2 + width > end_) {
            return false;
        }
        count = bigEndian(offset + 2, width);
        start = offset + 2 + width;
        return true;
    }

    std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    // Callers keep at + width within the buffer.
    std::uint64_t bigEndian(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | byteAt(at + i);
        }
        return value;
    }

    std::string_view bytes_;
    mutable std::size_t offsetSize_ = 0;
    mutable std::size_t referenceSize_ = 0;
    mutable std::uint64_t objectCount_ = 0;
    mutable std::uint64_t tableOffset_ = 0;
    mutable std::size_t end_ = 0;
};

bool isTagEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '>' || c == '/';
}

}  // namespace

bool binaryWithin(std::string_view bytes, std::size_t limit) {
    return BinaryTable(bytes).within(limit);
}

bool xmlWithin(std::string_view xml, std::size_t limit) {
    std::size_t open = 0;
    std::size_t at = 0;
    // Skips past `marker`; false when it never comes, where the reader stops too.
    const auto skipPast = [&](std::string_view marker) {
        const std::size_t found = xml.find(marker, at);
        if (found == std::string_view::npos) {
            return false;
        }
        at = found + marker.size();
        return true;
    };
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<?")) {
            if (!skipPast("?>")) {
                return true;
            }
            continue;
        }
        if (rest.starts_with("<!--")) {
            at += 4;
            if (!skipPast("-->")) {
                return true;
            }
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            at += 9;
            if (!skipPast("]]>")) {
                return true;
            }
            continue;
        }
        const bool closing = rest.starts_with("</");
        const bool declaration = !closing && rest.starts_with("<!");
        std::size_t nameEnd = at + (closing || declaration ? 2 : 1);
        while (nameEnd < xml.size() && !isTagEnd(xml[nameEnd])) {
            ++nameEnd;
        }
        std::string_view name = xml.substr(at + (closing || declaration ? 2 : 1),
                                           nameEnd - at - (closing || declaration ? 2 : 1));
        // The reader copies the name as a C string: a NUL byte ends it there.
        name = name.substr(0, name.find('\0'));
        // The tag's end, quotes honoured. A quote left open or a "<" before the end could make the
        // reader end the tag elsewhere than this count does.
        std::size_t end = nameEnd;
        char quote = 0;
        bool internalSubset = false;
        for (; end < xml.size(); ++end) {
            const char c = xml[end];
            if (quote != 0) {
                if (c == quote) {
                    quote = 0;
                } else if (c == '<' || c == '>') {
                    return false;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return false;
            } else if (declaration && c == '[') {
                internalSubset = true;
                break;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= xml.size()) {
            return quote == 0;
        }
        at = end + 1;
        if (internalSubset && !skipPast("]>")) {
            return true;
        }
        if (declaration) {
            continue;
        }
        const bool container = name == "array" || name == "dict";
        if (closing) {
            if (container && open > 0) {
                --open;
            }
        } else if (container && xml[end - 1] != '/' && ++open > limit) {
            return false;
        }
    }
    return true;
}

}  // namespace velmora::support::PlistNesting
