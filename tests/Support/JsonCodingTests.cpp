/*
 * Tests the JSON coding layer with small record types. Raw-value enumerations map to fixed
 * strings, associated-value enumerations are written as one-key objects, and records have required
 * and optional fields inside nested lists and sets. Each type gains coding by specializing
 * RawValueTraits or JsonCoding: encode builds Json through JsonObjectEncoder, and decode reads
 * through JsonDecoder and its keyed views. The tests pin the exact compact text written and exact
 * round trips of dates. For failures they pin the DecodingError kind, the coding path of keys and
 * list indexes, and the German description that what() also returns.
 */
#include "Support/JsonCoding.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

// Small record types shaped like the stored records: a raw-value enumeration, an associated-value
// enumeration with labelled, unlabelled and empty cases, a record with required and optional fields, and an
// outer record that nests both inside a list so that coding paths get deep.
namespace jsontest {

enum class Fruit { apple, pear, bloodOrange };

struct Origin {
    struct AppStore {
        friend bool operator==(const AppStore&, const AppStore&) = default;
    };
    struct Homebrew {
        std::string cask;
        friend bool operator==(const Homebrew&, const Homebrew&) = default;
    };
    struct Grown {
        Fruit fruit;  // unlabelled
        friend bool operator==(const Grown&, const Grown&) = default;
    };
    // Each alternative becomes one case key of the object written by JsonCoding<Origin> below.
    std::variant<AppStore, Homebrew, Grown> value;
    friend bool operator==(const Origin&, const Origin&) = default;
};

struct Sample {
    std::string name;
    std::int32_t count = 0;
    velmora::support::Date when;
    std::optional<std::string> note;
    Fruit kind = Fruit::apple;
    friend bool operator==(const Sample&, const Sample&) = default;
};

struct Outer {
    Sample inner;
    std::vector<Origin> origins;
    std::set<std::string> tags;
    friend bool operator==(const Outer&, const Outer&) = default;
};

}  // namespace jsontest

template <>
struct velmora::support::RawValueTraits<jsontest::Fruit> {
    // typeName appears in error text, as in Ungültiger Wert "Pear" für Fruit.
    static constexpr std::string_view typeName = "Fruit";
    // This order is the order allCases returns, and each text is the exact, case-sensitive
    // spelling that is written and accepted.
    static constexpr std::array cases{
        std::pair{jsontest::Fruit::apple, std::string_view{"apple"}},
        std::pair{jsontest::Fruit::pear, std::string_view{"pear"}},
        std::pair{jsontest::Fruit::bloodOrange, std::string_view{"bloodOrange"}},
    };
};

template <>
struct velmora::support::JsonCoding<jsontest::Origin> {
    using Origin = jsontest::Origin;

    static Json encode(const Origin& origin) {
        struct Visitor {
            // A case without fields still writes an empty inner object, giving {"appStore":{}}.
            Json operator()(const Origin::AppStore&) const { return encodeEnumCase("appStore"); }
            Json operator()(const Origin::Homebrew& h) const {
                // The case's fields go into an inner object under the case name, such as
                // {"homebrew":{"cask":"firefox"}}.
                return encodeEnumCase("homebrew", JsonObjectEncoder().encode("cask", h.cask).finish());
            }
            Json operator()(const Origin::Grown& g) const {
                // An unlabelled field is stored under unlabelledValueKey, which the expected text
                // shows as "_0".
                return encodeEnumCase("grown",
                                      JsonObjectEncoder().encode(unlabelledValueKey, g.fruit).finish());
            }
        };
        return std::visit(Visitor{}, origin.value);
    }

    static Origin decode(const JsonDecoder& decoder) {
        // Going by the tests below, exactly one known case key must be present; its inner object
        // is handed to the matching lambda, and keys that name no case are ignored.
        return decodeEnumCases<Origin>(
            decoder, {
                         {"appStore", [](const JsonKeyedDecoder&) { return Origin{Origin::AppStore{}}; }},
                         {"homebrew",
                          [](const JsonKeyedDecoder& v) {
                              return Origin{Origin::Homebrew{v.decode<std::string>("cask")}};
                          }},
                         {"grown",
                          [](const JsonKeyedDecoder& v) {
                              return Origin{Origin::Grown{v.decode<jsontest::Fruit>(unlabelledValueKey)}};
                          }},
                     });
    }
};

template <>
struct velmora::support::JsonCoding<jsontest::Sample> {
    static Json encode(const jsontest::Sample& s) {
        // Keys are written in this order, which the expected texts reproduce; encodeIfPresent
        // leaves note out entirely when it holds no value.
        return JsonObjectEncoder()
            .encode("name", s.name)
            .encode("count", s.count)
            .encode("when", s.when)
            .encodeIfPresent("note", s.note)
            .encode("kind", s.kind)
            .finish();
    }
    static jsontest::Sample decode(const JsonDecoder& decoder) {
        // Fields decode in member order; decodeIfPresent gives std::nullopt both for a missing
        // note and for a null one.
        const auto o = decoder.object();
        return jsontest::Sample{o.decode<std::string>("name"), o.decode<std::int32_t>("count"),
                                o.decode<Date>("when"), o.decodeIfPresent<std::string>("note"),
                                o.decode<jsontest::Fruit>("kind")};
    }
};

template <>
struct velmora::support::JsonCoding<jsontest::Outer> {
    static Json encode(const jsontest::Outer& s) {
        return JsonObjectEncoder()
            .encode("inner", s.inner)
            .encode("origins", s.origins)
            .encode("tags", s.tags)
            .finish();
    }
    static jsontest::Outer decode(const JsonDecoder& decoder) {
        const auto o = decoder.object();
        return jsontest::Outer{
            o.decode<jsontest::Sample>("inner"), o.decode<std::vector<jsontest::Origin>>("origins"),
            o.decodeIfPresent<std::set<std::string>>("tags").value_or(std::set<std::string>{})};
    }
};

namespace velmora::support {
namespace {

using jsontest::Fruit;
using jsontest::Origin;
using jsontest::Outer;
using jsontest::Sample;
using Kind = DecodingError::Kind;

// Unlike == on doubles, comparing bit patterns tells -0.0 from 0.0.
std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

template <class T>
DecodingError decodingFailure(const std::string& text) {
    try {
        (void)decodeJson<T>(parseJsonText(text));
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded without error: " << text;
    return DecodingError(Kind::dataCorrupted, {}, "");
}

// ---- Raw-value enumerations ----

TEST(RawValueEnumTest, GivesTextParsesExactlyAndListsCasesInDeclaredOrder) {
    // The static_assert shows that rawValue can run at compile time.
    static_assert(rawValue(Fruit::bloodOrange) == "bloodOrange");
    EXPECT_EQ(rawValue(Fruit::pear), "pear");

    EXPECT_EQ(parseRawValue<Fruit>("apple"), Fruit::apple);
    EXPECT_EQ(parseRawValue<Fruit>("bloodOrange"), Fruit::bloodOrange);
    // Parsing is exact: a different letter case, a leading space or an empty string all miss.
    for (const char* unknown : {"Apple", "bloodorange", "", " pear", "banana"}) {
        EXPECT_EQ(parseRawValue<Fruit>(unknown), std::nullopt) << unknown;
    }

    constexpr auto cases = allCases<Fruit>();
    EXPECT_EQ(cases, (std::array{Fruit::apple, Fruit::pear, Fruit::bloodOrange}));
    for (Fruit fruit : cases) {
        EXPECT_EQ(parseRawValue<Fruit>(rawValue(fruit)), fruit);
    }
}

TEST(RawValueEnumTest, ValueOutsideTheCasesIsAProgrammingError) {
    // A value outside the declared cases throws logic_error instead of producing text.
    EXPECT_THROW((void)rawValue(static_cast<Fruit>(42)), std::logic_error);
}

// ---- Numbers and dates ----

TEST(JsonCodingTest, DatesAreWrittenWithoutFractionWhenWholeAndReadBackExactly) {
    struct Case {
        double seconds;
        std::string text;  // empty: only the exact round trip is checked
    };
    // Whole values are written as integers, in unsigned form past the int64 range as 2^63 shows;
    // every other value only has to read back bit for bit.
    const Case cases[] = {
        {0.0, "0"},
        {60.0, "60"},
        {-60.0, "-60"},
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {-978307200.0, "-978307200"},                      // 1970-01-01
        {757382400.123456, "757382400.123456"},            // a date with microseconds
        {1e15, "1000000000000000"},                        // whole and large: still no fraction
        {9223372036854775808.0, "9223372036854775808"},    // 2^63: beyond int64, written unsigned
        {-9223372036854775808.0, "-9223372036854775808"},  // -2^63
        {1e20, ""},                                        // beyond every integer type
        {std::numeric_limits<double>::max(), ""},
        {std::numeric_limits<double>::denorm_min(), ""},
        {1.0 / 3.0, ""},
        {-0.0, ""},  // keeps its sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string text = toJsonText(encodeJson(Date{c.seconds}));
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text);
        }
        const Date back = decodeJson<Date>(parseJsonText(text));
        // The bit comparison also catches a lost sign on -0.0.
        EXPECT_EQ(bitsOf(back.secondsSinceReferenceDate), bitsOf(c.seconds)) << text;
    }
}

TEST(JsonCodingTest, DatesReadFromAnyJsonNumber) {
    // 18446744073709551615 does not fit a double exactly, but the text and the expected literal
    // round to the same double.
    const std::pair<std::string, double> cases[] = {
        {"60", 60.0},
        {"60.0", 60.0},
        {"-1.5", -1.5},
        {"1e3", 1000.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"-9223372036854775808", -9223372036854775808.0},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(decodeJson<Date>(parseJsonText(text)), Date{seconds}) << text;
    }
    for (const char* text : {"\"60\"", "true", "{}", "[]"}) {
        EXPECT_EQ(decodingFailure<Date>(text).kind(), Kind::typeMismatch) << text;
    }
    // null is a missing value, not a type mismatch.
    EXPECT_EQ(decodingFailure<Date>("null").kind(), Kind::valueNotFound);
}

TEST(JsonCodingTest, NumbersJsonCannotCarryAreRefusedInsteadOfWrittenAsNull) {
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        // NaN and the infinities throw EncodingError instead of becoming null.
        EXPECT_THROW((void)encodeJson(Date{value}), EncodingError) << value;
    }
}

TEST(JsonCodingTest, IntegersAcceptIntegralValuesThatFitAndNothingElse) {
    EXPECT_EQ(decodeJson<std::int32_t>(parseJsonText("3")), 3);
    // 3.0 is integral, so int32 accepts it, while 2.5 fails below as dataCorrupted.
    EXPECT_EQ(decodeJson<std::int32_t>(parseJsonText("3.0")), 3);
    EXPECT_EQ(decodeJson<std::int32_t>(parseJsonText("-2147483648")),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(decodeJson<std::int64_t>(parseJsonText("-1e3")), -1000);
    EXPECT_EQ(decodeJson<std::uint64_t>(parseJsonText("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());

    // Fractional or out-of-range numbers are dataCorrupted, other JSON types are typeMismatch, and
    // null is valueNotFound.
    const std::pair<const char*, Kind> int32Failures[] = {
        {"2.5", Kind::dataCorrupted}, {"2147483648", Kind::dataCorrupted}, {"1e300", Kind::dataCorrupted},
        {"true", Kind::typeMismatch}, {"\"3\"", Kind::typeMismatch},       {"null", Kind::valueNotFound},
    };
    for (const auto& [text, kind] : int32Failures) {
        EXPECT_EQ(decodingFailure<std::int32_t>(text).kind(), kind) << text;
    }
    EXPECT_EQ(decodingFailure<std::uint64_t>("-1").kind(), Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<std::int64_t>("18446744073709551615").kind(), Kind::dataCorrupted);
    // Flags are not numbers in either direction.
    EXPECT_EQ(decodingFailure<bool>("1").kind(), Kind::typeMismatch);
}

// ---- Records ----

const Sample kSample{"Öl/Wasser", 3, Date{60.0}, std::nullopt, Fruit::bloodOrange};

TEST(JsonCodingTest, RecordKeepsKeyOrderOmitsAbsentOptionalsAndRoundTrips) {
    // The absent note is left out, and a when of 60 seconds is written without a fraction.
    EXPECT_EQ(toJsonText(encodeJson(kSample)),
              R"({"name":"Öl/Wasser","count":3,"when":60,"kind":"bloodOrange"})");
    EXPECT_EQ(decodeJson<Sample>(encodeJson(kSample)), kSample);

    Sample withNote = kSample;
    // An empty note is still present and is written as "".
    withNote.note = "";
    withNote.when = Date{-0.5};
    EXPECT_EQ(toJsonText(encodeJson(withNote)),
              R"({"name":"Öl/Wasser","count":3,"when":-0.5,"note":"","kind":"bloodOrange"})");
    EXPECT_EQ(decodeJson<Sample>(encodeJson(withNote)), withNote);
}

TEST(JsonCodingTest, RecordDecodingSeparatesMissingNullAndWrongShapes) {
    struct Case {
        std::string json;
        std::optional<Kind> failure;  // nullopt: decodes to kSample with the given note
        CodingPath path;
        std::string description;
    };
    const std::string rest = R"("count":3,"when":60,"kind":"bloodOrange")";
    // Unknown keys are ignored and a null optional reads as absent, so the first three cases
    // decode. A missing key leaves the path empty, while a present but wrong value puts its own
    // key on the path.
    const Case cases[] = {
        {R"({"name":"Öl/Wasser",)" + rest + "}", std::nullopt, {}, ""},
        {R"({"name":"Öl/Wasser","note":null,)" + rest + "}", std::nullopt, {}, ""},
        {R"({"name":"Öl/Wasser","unknown":[1,2],)" + rest + "}", std::nullopt, {}, ""},
        {"{" + rest + "}", Kind::keyNotFound, {}, "Kein Wert für den Schlüssel \"name\"."},
        {R"({"name":null,)" + rest + "}",
         Kind::valueNotFound,
         {"name"},
         "Erwartet wurde Text, gefunden wurde null."},
        {R"({"name":5,)" + rest + "}",
         Kind::typeMismatch,
         {"name"},
         "Erwartet wurde Text, gefunden wurde Zahl."},
        {R"({"name":"n","count":2.5,"when":60,"kind":"pear"})",
         Kind::dataCorrupted,
         {"count"},
         "Die Zahl 2.5 ist keine ganze Zahl im erlaubten Bereich."},
        {R"({"name":"n","count":3,"when":"60","kind":"pear"})",
         Kind::typeMismatch,
         {"when"},
         "Erwartet wurde Zahl, gefunden wurde Text."},
        {R"({"name":"n","count":3,"when":60,"kind":"Pear"})",
         Kind::dataCorrupted,
         {"kind"},
         "Ungültiger Wert \"Pear\" für Fruit."},
        {R"({"name":"n","count":3,"when":60,"note":7,"kind":"pear"})",
         Kind::typeMismatch,
         {"note"},
         "Erwartet wurde Text, gefunden wurde Zahl."},
        {"[]", Kind::typeMismatch, {}, "Erwartet wurde Objekt, gefunden wurde Liste."},
        {"null", Kind::valueNotFound, {}, "Erwartet wurde Objekt, gefunden wurde null."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.failure) {
            EXPECT_EQ(decodeJson<Sample>(parseJsonText(c.json)), kSample);
            continue;
        }
        const DecodingError error = decodingFailure<Sample>(c.json);
        EXPECT_EQ(error.kind(), *c.failure);
        EXPECT_EQ(error.codingPath(), c.path);
        EXPECT_EQ(error.debugDescription(), c.description);
        // what() returns the description alone, with no path in front.
        EXPECT_STREQ(error.what(), c.description.c_str());
    }
}

// ---- Enumerations with associated values ----

TEST(JsonCodingTest, AssociatedValueEnumsAreOneKeyObjects) {
    const std::pair<Origin, std::string> cases[] = {
        {Origin{Origin::AppStore{}}, R"({"appStore":{}})"},
        {Origin{Origin::Homebrew{"firefox"}}, R"({"homebrew":{"cask":"firefox"}})"},
        {Origin{Origin::Grown{Fruit::pear}}, R"({"grown":{"_0":"pear"}})"},
    };
    for (const auto& [origin, text] : cases) {
        EXPECT_EQ(toJsonText(encodeJson(origin)), text);
        EXPECT_EQ(decodeJson<Origin>(parseJsonText(text)), origin) << text;
    }
}

TEST(JsonCodingTest, AssociatedValueEnumDecodingNeedsExactlyOneKnownCase) {
    struct Case {
        std::string json;
        std::optional<Origin> decoded;
        Kind kind = Kind::typeMismatch;
        std::string description = std::string(invalidEnumCaseCountDescription);
    };
    // The defaults apply to the first four cases, which name no known case or more than one.
    const Case cases[] = {
        {"{}", std::nullopt},
        {R"({"appStore":{},"homebrew":{"cask":"x"}})", std::nullopt},
        {R"({"sideloaded":{}})", std::nullopt},
        {R"({"AppStore":{}})", std::nullopt},
        // Keys that name no case do not count, beside the one case or inside it.
        {R"({"appStore":{"ignored":1},"comment":"x"})", Origin{Origin::AppStore{}}},
        {R"({"homebrew":{"cask":"x","extra":true}})", Origin{Origin::Homebrew{"x"}}},
        {R"({"homebrew":{}})", std::nullopt, Kind::keyNotFound, "Kein Wert für den Schlüssel \"cask\"."},
        {R"({"appStore":null})", std::nullopt, Kind::valueNotFound,
         "Erwartet wurde Objekt, gefunden wurde null."},
        {R"({"appStore":[]})", std::nullopt, Kind::typeMismatch,
         "Erwartet wurde Objekt, gefunden wurde Liste."},
        {R"({"grown":{"_0":"kiwi"}})", std::nullopt, Kind::dataCorrupted,
         "Ungültiger Wert \"kiwi\" für Fruit."},
        {R"("appStore")", std::nullopt, Kind::typeMismatch, "Erwartet wurde Objekt, gefunden wurde Text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.decoded) {
            EXPECT_EQ(decodeJson<Origin>(parseJsonText(c.json)), *c.decoded);
            continue;
        }
        const DecodingError error = decodingFailure<Origin>(c.json);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.debugDescription(), c.description);
    }
    // The shared description constant keeps its English text.
    EXPECT_EQ(invalidEnumCaseCountDescription, "Invalid number of keys found, expected one.");
}

// ---- Nesting ----

TEST(JsonCodingTest, NestedRecordsRoundTripAndErrorsCarryTheFullCodingPath) {
    // The tags are given as "b", "a" but are written sorted, as ["a","b"].
    const Outer outer{kSample, {Origin{Origin::AppStore{}}, Origin{Origin::Homebrew{"x"}}}, {"b", "a"}};
    const std::string text = toJsonText(encodeJson(outer));
    EXPECT_EQ(text, R"({"inner":{"name":"Öl/Wasser","count":3,"when":60,"kind":"bloodOrange"},)"
                    R"("origins":[{"appStore":{}},{"homebrew":{"cask":"x"}}],"tags":["a","b"]})");
    EXPECT_EQ(decodeJson<Outer>(parseJsonText(text)), outer);

    const std::string inner = R"({"name":"n","count":1,"when":0,"kind":"pear"})";
    struct Case {
        std::string json;
        Kind kind;
        CodingPath path;
    };
    // List elements add "Index n" to the path; an element with two case keys fails at the element
    // itself, since no single case was chosen.
    const Case cases[] = {
        {R"({"inner":{"name":"n","count":1,"when":0,"kind":"fig"},"origins":[]})", Kind::dataCorrupted,
         CodingPath{"inner", "kind"}},
        {R"({"inner":)" + inner + R"(,"origins":[{"appStore":{}},{"homebrew":{}}]})", Kind::keyNotFound,
         CodingPath{"origins", "Index 1", "homebrew"}},
        {R"({"inner":)" + inner + R"(,"origins":[{"appStore":{},"grown":{"_0":"pear"}}]})",
         Kind::typeMismatch, CodingPath{"origins", "Index 0"}},
        {R"({"inner":)" + inner + R"(,"origins":[{"grown":{"_0":null}}]})", Kind::valueNotFound,
         CodingPath{"origins", "Index 0", "grown", "_0"}},
        {R"({"inner":)" + inner + R"(,"origins":{}})", Kind::typeMismatch, CodingPath{"origins"}},
        {R"({"inner":)" + inner + R"(,"origins":[],"tags":["a",1]})", Kind::typeMismatch,
         CodingPath{"tags", "Index 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const DecodingError error = decodingFailure<Outer>(c.json);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.codingPath(), c.path);
    }

    const DecodingError error = decodingFailure<Outer>(cases[1].json);
    // describe joins the path with dots and puts it before the description.
    EXPECT_EQ(error.describe(), "origins.Index 1.homebrew: Kein Wert für den Schlüssel \"cask\".");
}

TEST(JsonCodingTest, SetsIgnoreOrderAndRepeatsAndMissingOptionalListsStayAbsent) {
    const std::string prefix = R"({"inner":{"name":"n","count":1,"when":0,"kind":"pear"},"origins":[])";
    // Repeats collapse in a set: ["b","a","b"] gives {"a","b"}.
    EXPECT_EQ(decodeJson<Outer>(parseJsonText(prefix + R"(,"tags":["b","a","b"]})")).tags,
              (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(decodeJson<Outer>(parseJsonText(prefix + "}")).tags.empty());
    EXPECT_TRUE(decodeJson<Outer>(parseJsonText(prefix + R"(,"tags":null})")).tags.empty());
}

TEST(JsonCodingTest, TypesCanReportTheirOwnCorruptionAtAKey) {
    const Json json = parseJsonText(R"({"check":{"kind":"firewall","facts":{"gatekeeper":{}}}})");
    const auto check = JsonDecoder(json).object().nestedObject("check");
    try {
        // throwDataCorrupted puts the given key after the decoder's own path, giving check then
        // facts.
        check.throwDataCorrupted("facts", "Fakten passen nicht zur Prüfung firewall");
        FAIL() << "no error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), (CodingPath{"check", "facts"}));
        EXPECT_STREQ(error.what(), "Fakten passen nicht zur Prüfung firewall");
    }
}

// ---- Documents ----

TEST(JsonCodingTest, DocumentTextIsCompactAndSurvivesBytesThatAreNotUtf8) {
    Json document = Json::object();
    // \xC3\xA9 is a valid UTF-8 sequence and is written back byte for byte.
    document["path"] = "/Applications/Ab\xC3\xA9.app";
    // The lone \xFF is ill-formed and comes out as U+FFFD, the three bytes EF BF BD in the
    // expected text.
    document["broken"] = std::string(
        "a\xFF"
        "b");
    document["list"] = Json::array({1, 2});
    EXPECT_EQ(toJsonText(document),
              "{\"path\":\"/Applications/Ab\xC3\xA9.app\",\"broken\":\"a\xEF\xBF\xBD"
              "b\",\"list\":[1,2]}");
}

TEST(JsonCodingTest, TextThatIsNoJsonFailsAsCorruptData) {
    // Empty, truncated and trailing-garbage texts all fail, as does 1e999, which overflows a
    // double.
    for (const char* text : {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1} x", "1e999"}) {
        try {
            (void)parseJsonText(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted) << text;
            // A parse failure happens before any key is read, so its path is empty.
            EXPECT_TRUE(error.codingPath().empty());
            EXPECT_TRUE(std::string(error.what()).starts_with("Die Daten sind kein gültiges JSON")) << text;
        }
    }
}

}  // namespace
}  // namespace velmora::support
