#include "Support/PlistNesting.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Support/PlistValue.hpp"

namespace velmora::support {
namespace {

// A binary plist from its object table, the first object on top: each object is an array of the
// objects it names, or `true` when it names none.
std::string binaryPlist(const std::vector<std::vector<std::uint32_t>>& objects) {
    const auto bigEndian = [](std::string& out, std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& children : objects) {
        offsets.push_back(bytes.size());
        if (children.empty()) {
            bytes += '\x09';
            continue;
        }
        if (children.size() < 15) {
            bytes += static_cast<char>(0xA0 | children.size());
        } else {
            bytes += '\xAF';
            bytes += '\x12';
            bigEndian(bytes, children.size(), 4);
        }
        for (const std::uint32_t child : children) {
            bigEndian(bytes, child, 4);
        }
    }
    const std::uint64_t table = bytes.size();
    for (const std::uint64_t offset : offsets) {
        bigEndian(bytes, offset, 4);
    }
    bytes += std::string(6, '\0');
    bytes += '\x04';
    bytes += '\x04';
    bigEndian(bytes, objects.size(), 8);
    bigEndian(bytes, 0, 8);
    bigEndian(bytes, table, 8);
    return bytes;
}

// `depth` arrays, each holding the next, the last holding `true`.
std::string nestedBinary(std::size_t depth) {
    std::vector<std::vector<std::uint32_t>> objects;
    for (std::uint32_t at = 0; at < depth; ++at) {
        objects.push_back({at + 1});
    }
    objects.push_back({});
    return binaryPlist(objects);
}

// `levels` arrays, each holding the next one `fanOut` times: shared, the file stays small.
std::string sharedBinary(std::size_t levels, std::uint32_t fanOut) {
    std::vector<std::vector<std::uint32_t>> objects;
    for (std::uint32_t at = 0; at < levels; ++at) {
        objects.emplace_back(fanOut, at + 1);
    }
    objects.push_back({});
    return binaryPlist(objects);
}

std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

std::string nestedXml(std::size_t depth, const std::string& open = "<array>",
                      const std::string& close = "</array>") {
    return xmlPlist(repeated(open, depth) + repeated(close, depth));
}

// Runs `body` on a thread with the stack a guarded call gets (512 KiB), where plists are read too.
void onGuardSizedStack(const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// libplist reads a binary plist, and frees any tree it made, by recursing once per level; a file of a
// hundred thousand nested arrays used to end the process. The nesting is measured before libplist
// sees the bytes, exactly at PlistValue::maxDepth.
TEST(PlistNesting, deepOrExplodingPlistsAreRefusedBeforeLibplistReadsThem) {
    constexpr std::size_t limit = PlistValue::maxDepth;
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"binary, 100,000 nested arrays", nestedBinary(100'000), false},
        {"binary, nested to the limit", nestedBinary(limit), true},
        {"binary, one level beyond", nestedBinary(limit + 1), false},
        {"binary, a few shared arrays", sharedBinary(8, 4), true},
        {"binary, an array holding the next twice, 40 levels", sharedBinary(40, 2), false},
        {"binary, an array holding itself", binaryPlist({{0}}), false},
        {"binary, a reference past the table", binaryPlist({{1}}), false},
        {"XML, 100,000 nested arrays", nestedXml(100'000), false},
        {"XML, 100,000 nested dictionaries", nestedXml(100'000, "<dict><key>k</key>", "</dict>"), false},
        {"XML, nested to the limit", nestedXml(limit + 1), true},
        {"XML, one level beyond", nestedXml(limit + 2), false},
        {"XML, empty arrays do not nest", xmlPlist("<array>" + repeated("<array/>", 5000) + "</array>"),
         true},
        {"XML, containers in comments and CDATA do not count",
         xmlPlist("<!-- " + repeated("<array>", 5000) + " --><array><string><![CDATA[" +
                  repeated("<dict>", 5000) + "]]></string></array>"),
         true},
        {"XML, closing tags in comments do not close",
         nestedXml(limit + 2, "<array><!-- </array> -->", "</array>"), false},
        {"XML, closing tags in CDATA do not close",
         nestedXml(limit + 2, "<array><string><![CDATA[</array>]]></string>", "</array>"), false},
        {"XML, a tag with a quoted \">\"", xmlPlist("<array a=\">\"><true/></array>"), false},
    };
    for (const Case& c : cases) {
        onGuardSizedStack([&] {
            const auto value = PlistValue::tryParse(c.bytes);
            EXPECT_EQ(value.has_value(), c.readable) << c.name;
        });
    }
}

TEST(PlistNesting, measuresWhatLibplistWouldBuild) {
    EXPECT_TRUE(PlistNesting::binaryWithin(nestedBinary(3), 3));
    EXPECT_FALSE(PlistNesting::binaryWithin(nestedBinary(4), 3));
    // Four shared arrays of 256 references each: 2^32 values from a few kilobytes.
    EXPECT_FALSE(PlistNesting::binaryWithin(sharedBinary(4, 256), 512));
    EXPECT_TRUE(PlistNesting::binaryWithin(sharedBinary(2, 256), 512));

    EXPECT_TRUE(PlistNesting::xmlWithin(nestedXml(3), 3));
    EXPECT_FALSE(PlistNesting::xmlWithin(nestedXml(4), 3));
    EXPECT_TRUE(PlistNesting::xmlWithin(xmlPlist("<array>\n<dict/>\n<array\n/>\n</array>"), 1));
    // The reader takes a tag name as a C string: "array" followed by a NUL byte is an array.
    EXPECT_FALSE(PlistNesting::xmlWithin(std::string("<array\0x><array\0x>", 18), 1));
    // A document type with an internal subset is skipped up to its end, brackets and all.
    EXPECT_TRUE(
        PlistNesting::xmlWithin("<!DOCTYPE plist [ <!ELEMENT array (x)> <array><array> ]><array/>", 1));
}

}  // namespace
}  // namespace velmora::support
