/*
 * Tests PlistValue, the in-memory property list. The tests build values of every kind, write them
 * as XML or binary, and read them back through parse, tryParse, parseAnyFormat and readFromFile.
 * Round trips compare against everyKind(), a fixture that gathers edge cases. Other tests pin the
 * input rules: malformed, truncated, scrambled or too deeply nested bytes must give an error
 * rather than a crash, and NUL bytes in keys are refused. They also fix what each format loses:
 * XML drops date fractions and turns UIDs into CF$UID dictionaries.
 */
#include "Support/PlistValue.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "Support/FileIO.hpp"

namespace velmora::support {
namespace {

using Kind = PlistValue::Kind;

// One value of every case, nested, with the awkward corners of each: negative and large unsigned
// integers, an empty string, non-ASCII text, bytes with NUL, dates before the reference date.
PlistValue everyKind() {
    // -86400.0 * 365 lies 365 days before the reference date and so covers negative offsets. The
    // markup string and the empty key check that the XML writer keeps both intact.
    return PlistValue::Dictionary{
        {"bool-true", true},
        {"bool-false", false},
        {"int-zero", 0},
        {"int-negative", -42},
        {"int-min", std::numeric_limits<std::int64_t>::min()},
        {"int-max", std::numeric_limits<std::int64_t>::max()},
        {"uint-above-int64", std::numeric_limits<std::uint64_t>::max()},
        {"real", 3.25},
        {"real-negative", -0.5},
        {"string", "Grüße aus Köln ✓"},
        {"string-empty", ""},
        {"string-markup", "<key>&amp;</key>"},
        {"data", PlistValue::Data{0x00, 0x01, 0xFF, 0x00, 0x7F}},
        {"data-empty", PlistValue::Data{}},
        {"date", Date{700000000.0}},
        {"date-before-2001", Date{-86400.0 * 365}},
        {"array", PlistValue::Array{1, "zwei", PlistValue::Array{}, PlistValue::Dictionary{}}},
        {"dict", PlistValue::Dictionary{{"nested", PlistValue::Dictionary{{"deep", true}}}}},
        {"", "empty key"},
    };
}

TEST(PlistValue, roundTripsEveryKindThroughBothFormats) {
    const PlistValue original = everyKind();
    for (PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
        SCOPED_TRACE(format == PlistFormat::xml ? "xml" : "binary");
        std::string bytes = original.serialize(format);
        // parse fills this with the format it recognised; the check below ties detection to the
        // format the writer used.
        PlistFormat detected{};
        PlistValue back = PlistValue::parse(bytes, &detected);
        EXPECT_EQ(detected, format);
        EXPECT_EQ(back, original);
        ASSERT_TRUE(back.get("uint-above-int64"));
        // The maximum uint64 does not fit int64, so integer() declines while unsignedInteger()
        // answers. -42 on the next line shows the signed side.
        EXPECT_FALSE(back.get("uint-above-int64")->integer());
        EXPECT_EQ(back.get("uint-above-int64")->unsignedInteger(), std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(back.get("int-negative")->integer(), -42);
    }
}

TEST(PlistValue, dateFractionsSurviveBinaryAndXmlKeepsWholeSeconds) {
    const PlistValue fractional = PlistValue::Array{Date{12.25}, Date{-3.5}};
    // Binary keeps the full seconds value, so 12.25 and -3.5 come back exactly and the whole array
    // compares equal.
    EXPECT_EQ(PlistValue::parse(fractional.serialize(PlistFormat::binary)), fractional);
    // XML dates carry whole seconds only.
    PlistValue fromXml = PlistValue::parse(fractional.serialize(PlistFormat::xml));
    // 12.25 is read back as 12.0. Only the positive element is checked, so the rounding of -3.5 is
    // left open.
    EXPECT_EQ((*fromXml.array())[0].date()->secondsSinceReferenceDate, 12.0);
}

TEST(PlistValue, uidRoundTripsInBinaryAndBecomesTheArchiverDictionaryInXml) {
    const PlistValue archive = PlistValue::Array{PlistValue::Uid{7}, PlistValue::Uid{300}};
    // The binary format has a UID type of its own, so the array compares equal after the round
    // trip.
    EXPECT_EQ(PlistValue::parse(archive.serialize(PlistFormat::binary)), archive);

    PlistValue fromXml = PlistValue::parse(archive.serialize(PlistFormat::xml));
    const auto& first = (*fromXml.array())[0];
    ASSERT_TRUE(first.isDictionary());
    // XML has no UID element, so Uid{7} comes back as a dictionary whose CF$UID entry holds the
    // integer 7.
    EXPECT_EQ(first.get("CF$UID")->integer(), 7);
}

TEST(PlistValue, readsHandWrittenXml) {
    // A hand-written document with a DOCTYPE line. Its date is one minute after the reference
    // instant, and its data text is base64 for the bytes 0, 1, 2.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.example.agent</string>
	<key>RunAtLoad</key>
	<true/>
	<key>ProgramArguments</key>
	<array><string>/usr/bin/true</string></array>
	<key>StartInterval</key>
	<integer>-5</integer>
	<key>Created</key>
	<date>2001-01-01T00:01:00Z</date>
	<key>Blob</key>
	<data>AAEC</data>
	<key>Ratio</key>
	<real>0.5</real>
</dict>
</plist>)";
    PlistValue value = PlistValue::parse(xml);
    ASSERT_TRUE(value.isDictionary());
    ASSERT_TRUE(value.stringForKey("Label"));
    EXPECT_EQ(*value.stringForKey("Label"), "com.example.agent");
    EXPECT_EQ(value.booleanForKey("RunAtLoad"), true);
    EXPECT_EQ(value.get("StartInterval")->integer(), -5);
    // A negative integer has no unsigned reading.
    EXPECT_FALSE(value.get("StartInterval")->unsignedInteger());
    // Sixty seconds after the reference date, as written in the <date> element.
    EXPECT_EQ(value.get("Created")->date(), Date{60.0});
    EXPECT_EQ(*value.get("Blob")->data(), (PlistValue::Data{0, 1, 2}));
    EXPECT_EQ(value.get("Ratio")->number(), 0.5);
    // number() widens an integer to double as well as reading a real.
    EXPECT_EQ(value.get("StartInterval")->number(), -5.0);
    EXPECT_EQ(value.get("missing"), nullptr);
    // get on a value that is not a dictionary returns nullptr instead of throwing.
    EXPECT_EQ(value.get("Label")->get("x"), nullptr);
}

TEST(PlistValue, accessorsAnswerOnlyForTheirOwnKind) {
    struct Case {
        PlistValue value;
        Kind kind;
    };
    // The maximum uint64 is still Kind::integer, so unsignedInteger answers for it just as for 7.
    const Case cases[] = {
        {true, Kind::boolean},
        {7, Kind::integer},
        {std::numeric_limits<std::uint64_t>::max(), Kind::integer},
        {1.5, Kind::real},
        {"1", Kind::string},
        {PlistValue::Data{1}, Kind::data},
        {Date{1}, Kind::date},
        {PlistValue::Array{}, Kind::array},
        {PlistValue::Dictionary{}, Kind::dictionary},
        {PlistValue::Uid{1}, Kind::uid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)));
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.boolean().has_value(), c.kind == Kind::boolean);
        // unsignedInteger is tested here rather than integer, because integer() declines the
        // uint64 maximum case and would break the pattern.
        EXPECT_EQ(c.value.unsignedInteger().has_value(), c.kind == Kind::integer);
        EXPECT_EQ(c.value.real().has_value(), c.kind == Kind::real);
        EXPECT_EQ(c.value.string() != nullptr, c.kind == Kind::string);
        EXPECT_EQ(c.value.data() != nullptr, c.kind == Kind::data);
        EXPECT_EQ(c.value.date().has_value(), c.kind == Kind::date);
        EXPECT_EQ(c.value.array() != nullptr, c.kind == Kind::array);
        EXPECT_EQ(c.value.dictionary() != nullptr, c.kind == Kind::dictionary);
        EXPECT_EQ(c.value.uid().has_value(), c.kind == Kind::uid);
    }
    // An unsigned value that fits is the same integer as its signed spelling.
    EXPECT_EQ(PlistValue(std::uint64_t{5}), PlistValue(5));
    // Values of different kinds never compare equal, even when their numbers match.
    EXPECT_NE(PlistValue(1), PlistValue(true));
    EXPECT_NE(PlistValue(1), PlistValue(1.0));
}

TEST(PlistValue, refusesToWriteTextThatLibplistWouldCutShort) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL; a plain literal would end at it.
    const PlistValue badString = PlistValue::Array{"vor\0nach"s};
    const PlistValue badKey = PlistValue::Dictionary{{"a\0b"s, 1}};
    for (const PlistValue* value : {&badString, &badKey}) {
        for (PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
            // Both formats must throw PlistError of kind unrepresentable. If the writer truncated
            // quietly, ADD_FAILURE would report it.
            try {
                value->serialize(format);
                ADD_FAILURE() << "a NUL byte was written";
            } catch (const PlistError& error) {
                EXPECT_EQ(error.kind(), PlistError::Kind::unrepresentable);
            }
        }
    }
}

TEST(PlistValue, malformedInputIsAnErrorNotACrash) {
    // Empty input, a bare or truncated binary header, XML with no body or with unclosed elements,
    // random bytes and plain prose must all fail.
    const std::string cases[] = {
        "",
        "bplist00",
        "bplist00\x01\x02\x03",
        "<plist>",
        "<?xml",
        "\xff\xfe\x00\x00",
        "not a plist at all",
        "<plist version=\"1.0\"><dict><key>a</key><string>unterminated</dict></plist>",
        "<plist version=\"1.0\"><integer>12</plist>",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(PlistValue::tryParse(bytes));
        // tryParse reports failure as an empty optional; parse reports it by throwing PlistError.
        EXPECT_THROW(PlistValue::parse(bytes), PlistError);
    }
}

// libplist aborts the process on a binary dictionary key with a NUL byte inside; such a file must be
// refused before it gets there, for ASCII and UTF-16 keys alike.
TEST(PlistValue, binaryKeyWithNulByteIsRefusedNotFatal) {
    // An ASCII key is stored one byte per character, so X is found directly. ä makes the writer
    // store the key as UTF-16, where a zero high byte precedes X.
    const std::string keys[] = {"aXb", "äXb"};  // the second is stored as UTF-16
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        std::string bytes = PlistValue(PlistValue::Dictionary{{key, 1}}).serialize(PlistFormat::binary);
        auto at = bytes.find('X');
        ASSERT_NE(at, std::string::npos);
        // Overwriting X puts a NUL inside the key, in the low byte of its UTF-16 unit for the
        // second key.
        bytes[at] = '\0';
        if (key != "aXb") {
            ASSERT_EQ(bytes[at - 1], '\0');  // the high byte of the UTF-16 unit
        }
        EXPECT_FALSE(PlistValue::tryParse(bytes));
    }
    // A NUL inside a string value is harmless to libplist and is not refused.
    std::string value = PlistValue(PlistValue::Dictionary{{"k", "aXb"}}).serialize(PlistFormat::binary);
    value[value.find('X')] = '\0';
    // Only keys are checked for NUL; a NUL in a string value still parses.
    EXPECT_TRUE(PlistValue::tryParse(value));
}

// Every prefix of a valid plist, and valid plists with bytes flipped at random, must come back as a
// value or an error: never a crash, a hang or an endless allocation.
TEST(PlistValue, survivesTruncatedAndScrambledInput) {
    const PlistValue original = everyKind();
    // The fixed seed makes the scrambled inputs the same on every run.
    std::mt19937 random(20240611);
    for (PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
        const std::string bytes = original.serialize(format);
        // Every truncation, from empty to one byte short, is tried. The result is ignored, because
        // only returning at all matters.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            (void)PlistValue::tryParse(std::string_view(bytes).substr(0, length));
        }
        for (int round = 0; round < 2000; ++round) {
            std::string scrambled = bytes;
            int flips = 1 + static_cast<int>(random() % 8);
            for (int flip = 0; flip < flips; ++flip) {
                // Leave the binary magic alone so the binary reader, not the XML one, gets the bytes.
                std::size_t at = 8 + random() % (scrambled.size() - 8);
                scrambled[at] = static_cast<char>(random() & 0xFF);
            }
            auto value = PlistValue::tryParse(scrambled);
            // A scrambled file may read yet hold something the writer refuses, such as a NUL in a
            // key, so PlistError is tolerated here.
            if (value) {
                // Whatever was read must be writable again.
                try {
                    (void)value->serialize(PlistFormat::binary);
                } catch (const PlistError&) {
                }
            }
        }
    }
    for (int round = 0; round < 500; ++round) {
        // Lengths from 0 to 255 of random bytes are tried both bare and behind the binary magic,
        // so each reader sees noise.
        std::string noise(random() % 256, '\0');
        for (auto& byte : noise) {
            byte = static_cast<char>(random() & 0xFF);
        }
        (void)PlistValue::tryParse(noise);
        (void)PlistValue::tryParse("bplist00" + noise);
    }
}

TEST(PlistValue, deepNestingIsRefusedInsteadOfExhaustingTheStack) {
    std::string xml = "<plist version=\"1.0\">";
    // 5000 levels exceed the nesting limit, so the reader must refuse them instead of recursing
    // that deep.
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
        xml += "<array>";
    }
    for (int i = 0; i < depth; ++i) {
        xml += "</array>";
    }
    xml += "</plist>";
    EXPECT_FALSE(PlistValue::tryParse(xml));

    PlistValue shallow = PlistValue::Array{};
    for (int i = 0; i < 100; ++i) {
        // Wrapping 100 times gives 101 nested arrays, shallow enough to write and read back
        // unchanged.
        shallow = PlistValue::Array{shallow};
    }
    EXPECT_EQ(PlistValue::parse(shallow.serialize(PlistFormat::binary)), shallow);
}

TEST(PlistValue, fileHelpersWriteAndReadBothFormats) {
    // The process id keeps concurrent runs from sharing a folder in the common temp directory.
    auto folder = std::filesystem::temp_directory_path() / ("plistvalue-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const PlistValue original = everyKind();
    for (PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
        auto path = folder / "value.plist";
        original.writeToFile(path, format);
        PlistFormat detected{};
        // The limit of 1 << 20 admits the file, and the detected format must match the one
        // written.
        EXPECT_EQ(PlistValue::readFromFile(path, 1 << 20, &detected), original);
        EXPECT_EQ(detected, format);
    }
    // With the second argument lowered to 16, the same file is refused with FileAccessError rather
    // than PlistError.
    EXPECT_THROW(PlistValue::readFromFile(folder / "value.plist", 16), FileAccessError);
    std::filesystem::remove_all(folder);
}

TEST(PlistValue, numberTextsMustBeNumbersAndEveryFormatIsRead) {
    const auto xml = [](const std::string& element) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>" + element + "</dict></plist>";
    };
    // Number text must be a number apart from surrounding spaces. Hex integers, leading-dot reals,
    // exponents and nan are accepted; placeholders, trailing letters, empty text and a comma
    // decimal are refused.
    const std::pair<std::string, bool> cases[] = {
        {"<integer>${START_INTERVAL}</integer>", false},
        {"<integer>12abc</integer>", false},
        {"<integer></integer>", false},
        {"<integer/>", false},
        {"<real>1,5</real>", false},
        {"<integer> -42 </integer>", true},
        {"<integer>0x1F</integer>", true},
        {"<real>-1.5e3</real>", true},
        {"<real>.5</real>", true},
        {"<real>nan</real>", true},
        // Markup inside a comment or a text section is no number.
        {"<!-- <integer>x</integer> --><string><![CDATA[<integer>y</integer>]]></string>", true},
        {"<string>&lt;integer&gt;x&lt;/integer&gt;</string>", true},
    };
    for (const auto& [element, readable] : cases) {
        EXPECT_EQ(PlistValue::tryParse(xml(element)).has_value(), readable) << element;
        // parseAnyFormat, which also reads the old text format, must agree with tryParse on every
        // XML case.
        EXPECT_EQ(PlistValue::parseAnyFormat(xml(element)).has_value(), readable) << element;
    }
    const PlistValue dictionary(PlistValue::Dictionary{{"Label", "x"}});
    EXPECT_EQ(PlistValue::parseAnyFormat(dictionary.serialize(PlistFormat::binary)), dictionary);
    EXPECT_EQ(PlistValue::parseAnyFormat("{ Label = x; }"), dictionary);
    // Text after the binary magic is not read as the old format; the result is empty.
    EXPECT_EQ(PlistValue::parseAnyFormat("bplist00{ Label = x; }"), std::nullopt);
    EXPECT_EQ(PlistValue::parseAnyFormat("{ Label = x"), std::nullopt);
}

}  // namespace
}  // namespace velmora::support
