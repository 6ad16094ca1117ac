/*
 * Checks SignatureRegistryTables::read against a reference made by parsing the whole text with
 * nlohmann::json and handing it to readWhole. The main test feeds documents ranging from
 * simulator-shaped output to broken JSON. read must throw exactly when the text is not JSON, and
 * otherwise yield the same paths, hashes and executables tables as the reference. A second test
 * checks that a large record's fields survive and that repeated keys keep their last value.
 */
#include "Platform/SignatureRegistryTables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

using Json = nlohmann::json;

// What the whole document means, read the plain way: parsed at once, then each table taken apart.
// Absent for a text that is no JSON object; "no JSON" is told apart by `isJson`.
std::optional<SignatureRegistryTables> readAsDocument(const std::string& text, bool& isJson) {
    // Parsing without exceptions gives a discarded value on any syntax error, which marks the text
    // as no JSON without throwing.
    isJson = !Json::parse(text, nullptr, /*allow_exceptions=*/false).is_discarded();
    return isJson ? SignatureRegistryTables::readWhole(text) : std::nullopt;
}

// A record with two certificates, a null subject field, nested entitlements and the notarized
// flag, so one comparison covers every part a record can hold.
const char* const validRecord =
    R"({"status": "valid", "identifier": "de.beispiel.app", "teamIdentifier": "ABCDE12345",
        "anchor": "appleGeneric",
        "certificates": [{"summary": "Developer ID Application: Beispiel ABCDE12345",
                          "subject": {"CN": "Developer ID Application: Beispiel ABCDE12345", "OU": "ABCDE12345", "O": null},
                          "fields": ["1.2.840.113635.100.6.1.13"]},
                         {"summary": "Apple Root CA [G3] {x}", "subject": {}, "fields": []}],
        "flags": ["runtime"], "entitlements": {"b": [1, {"c": true}], "a": {"x": null, "y": 2.5}},
        "notarized": true})";

// Many records, as the simulator lays them out, for the slices read side by side.
std::string manyRecords(int count) {
    // Builds count records that differ only in identifier, each with an executables entry mapping
    // to its index as a string. One more unsigned record has a path holding an escaped quote and
    // non-ASCII bytes.
    Json paths = Json::object();
    Json executables = Json::object();
    for (int index = 0; index < count; ++index) {
        Json record = Json::parse(validRecord);
        record["identifier"] = "de.app" + std::to_string(index);
        paths["/Applications/App " + std::to_string(index) + ".app"] = record;
        executables["/Applications/App " + std::to_string(index) + ".app/Contents/MacOS/App"] = std::to_string(index);
    }
    paths["/Applications/Verkn\xc3\xbcpfung \"1\".app"] = Json::parse(R"({"status": "unsigned"})");
    // Dumped with two-space indentation and a trailing newline, so whitespace between tokens is
    // exercised too.
    return Json{{"paths", paths}, {"hashes", Json::object()}, {"executables", executables}}.dump(2) + "\n";
}

TEST(SignatureRegistryTables, ReadsWhatTheParsedDocumentSays) {
    const std::string record = validRecord;
    // Each entry pairs a case name with its text. The cases cover duplicate keys and tables, wrong
    // value types, non-object top levels, and several syntax errors that must make read throw.
    const std::vector<std::pair<const char*, std::string>> documents{
        {"every table", R"({"paths": {"/Applications/A.app": )" + record + R"(, "/Applications/B.app": {"status": "unsigned"}},
                           "hashes": {"ab12": )" + record + R"(},
                           "executables": {"/Applications/A.app/Contents/MacOS/A": "ff00"}})"},
        {"as the simulator writes it", manyRecords(700)},
        {"keys with escapes and beyond ASCII", R"({"paths": {"/a\"b\\c\u00e4": )" + record + R"(, "/ü": 3}})"},
        {"records that do not decode", R"({"paths": {"/a": 3, "/b": [1, 2], "/c": {"status": "kaputt"}, "/d": null,
                                         "/e": {"status": "valid", "anchor": "irgendwo"}, "/f": "text"}})"},
        {"repeated entries, the last counts", R"({"paths": {"/a": {"status": "unsigned"}, "/a": )" + record +
                                                  R"(}, "executables": {"/x": "01", "/x": 2, "/y": 3, "/y": "04"}})"},
        {"a repeated table replaces the first", R"({"paths": {"/a": )" + record + R"(}, "paths": {"/b": {"status": "unsigned"}},
                                                   "executables": {"/x": "01"}, "executables": [1]})"},
        {"tables that are no objects", R"({"paths": [)" + record + R"(], "hashes": "x", "executables": null})"},
        {"unknown keys", R"({"version": {"paths": {"/a": )" + record + R"(}}, "list": [[{"paths": 1}]], "hashes": {}})"},
        {"executables that are no strings", R"({"executables": {"/a": {"b": "c"}, "/b": ["d"], "/c": "e"}})"},
        {"empty tables and object", R"({ "paths" : { } , "hashes":{},"executables":{} })"},
        {"empty object", "{}"},
        {"top-level array", "[{\"paths\": {}}]"},
        {"top-level string", "\"paths\""},
        {"a record cut short", R"({"paths": {"/a": )" + record},
        {"a record that is no JSON", R"({"paths": {"/a": {"status": "valid",}, "/b": )" + record + "}}"},
        {"brackets that do not match", R"({"paths": {"/a": {"status": "valid"]}})"},
        {"a bare word that is no JSON", R"({"paths": {"/a": tru}})"},
        {"two values without a comma", R"({"paths": {"/a": 1 2}})"},
        {"a control character in a key", std::string("{\"paths\": {\"/a\x01\": 1}}")},
        {"bytes that are no UTF-8 in a key", std::string("{\"paths\": {\"/a\xff\": 1}}")},
        {"a NUL byte after a value", std::string("{\"paths\": {\"/a\": 3\0\"x\"}}", 24)},
        {"a quote after a bare word", R"({"paths": {"/a": 3"x"}})"},
        {"trailing text", "{} {}"},
        {"trailing comma", R"({"paths": {},})"},
        {"empty text", ""},
    };
    for (const auto& [name, text] : documents) {
        SCOPED_TRACE(name);
        bool isJson = false;
        // The reference result, with isJson telling whether read is expected to throw.
        const auto expected = readAsDocument(text, isJson);
        std::optional<SignatureRegistryTables> read;
        bool threw = false;
        try {
            // Only JSON exceptions are caught, so any other exception fails the test.
            read = SignatureRegistryTables::read(text);
        } catch (const Json::exception&) {
            threw = true;
        }
        // read must throw exactly for the texts that are not JSON.
        EXPECT_EQ(threw, !isJson);
        // For JSON that is no object, both sides give nullopt; otherwise both must hold a value.
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (!read) {
            continue;
        }
        // Each table is compared on its own, so a failure names the table that differs.
        EXPECT_EQ(read->paths, expected->paths);
        EXPECT_EQ(read->hashes, expected->hashes);
        EXPECT_EQ(read->executables, expected->executables);
    }
}

TEST(SignatureRegistryTables, KeepsTheRecordsContent) {
    const auto read = SignatureRegistryTables::read(manyRecords(300));
    ASSERT_TRUE(read);
    // The 300 generated records plus the one unsigned record.
    EXPECT_EQ(read->paths.size(), 301U);
    EXPECT_EQ(read->executables.size(), 300U);
    const auto& record = read->paths.at("/Applications/App 299.app");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identifier, "de.app299");
    EXPECT_EQ(record->teamIdentifier, "ABCDE12345");
    ASSERT_EQ(record->certificates.size(), 2U);
    // The subject's null "O" is not kept, leaving two of its three keys.
    EXPECT_EQ(record->certificates[0].subject.size(), 2U);
    EXPECT_EQ(record->entitlements["a"]["y"], 2.5);
    EXPECT_EQ(record->entitlements["b"][1]["c"], true);
    EXPECT_TRUE(record->notarized);
    // The path with the escaped quote is found under its unescaped form.
    ASSERT_TRUE(read->paths.contains("/Applications/Verkn\xc3\xbcpfung \"1\".app"));

    // Read whole: a table named twice counts as its last value, an entry named twice as its last one.
    const auto repeated = SignatureRegistryTables::read(
        R"({"paths": {"/a": {"status": "unsigned"}}, "paths": {"/b": {"status": "unsigned"}, "/b": 3},
            "executables": {"/x": "01", "/x": 2}})");
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->paths.size(), 1U);
    // The last "/b" is the number 3, which does not decode, so the entry exists but holds no
    // record.
    EXPECT_FALSE(repeated->paths.at("/b"));
    // The last "/x" is a number, not a string, so no executable is kept.
    EXPECT_TRUE(repeated->executables.empty());
}

}  // namespace
}  // namespace velmora::platform
