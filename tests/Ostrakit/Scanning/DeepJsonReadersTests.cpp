/*
 * Feeds every JSON reader of outside or stored data a document that is valid apart from one member
 * nested 90,000 levels deep. Each reader must reject it in its own way: an empty result, an empty
 * optional, or a particular exception whose kind or message is checked. A case counts as refused
 * only when its predicate returns true, so normal success and unexpected exceptions both fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Ostrakit/Actions/ReceiptStore.hpp"
#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/SecurityParsers.hpp"
#include "Ostrakit/Scanning/SecurityProbe.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {
namespace {

using velmora::support::DecodingError;

// 90,000 arrays, about 176 KB: well inside the 1 MiB the readers take, deep enough to overflow the
// stack of any code that recurses once per level.
std::string deepValue() {
    // Opening brackets are followed by the same number of closing ones, so the text is well-formed
    // and only its depth is at fault.
    return std::string(90'000, '[') + std::string(90'000, ']');
}

// Every reader of JSON that another program or an earlier run wrote: each gets a document that would
// be read fine but for one deeply nested member, and must refuse it, never crash.
TEST(DeepJsonReaders, refuseADeeplyNestedDocumentInsteadOfOverflowingTheStack) {
    struct Case {
        const char* name;
        std::string document;
        // Returns true only when the reader rejected the text in the way expected of it, and false
        // when it succeeded.
        std::function<bool(const std::string&)> refused;
    };
    const std::string deep = deepValue();
    const Case cases[] = {
        {"cask receipt", R"({"uninstall_artifacts": [{"app": ["Notes.app"]}], "source": )" + deep + "}",
         [](const std::string& text) { return HomebrewCaskIndex::appArtifacts(text).empty(); }},
        {"cask config", R"({"explicit": {"appdir": "~/Apps"}, "env": )" + deep + "}",
         [](const std::string& text) { return !HomebrewCaskIndex::appdir(text, "/Users/anna"); }},
        {"xprotect output",
         R"({"xprotect_bundle_version": "5287", "xprotect_bundle_install_date": "2025-01-02T10:11:12Z", "x": )" +
             deep + "}",
         [](const std::string& text) {
             // Only SecurityParseError counts as a refusal. Any other exception escapes the lambda
             // and fails the test.
             try {
                 (void)SecurityParsers::xprotect(text);
                 return false;
             } catch (const SecurityParseError&) {
                 return true;
             }
         }},
        {"receipts store",
         R"([{"id": "ABABABAB-ABAB-ABAB-ABAB-ABABABAB0002", "label": "b", "removedAt": 5, "extra": )" + deep +
             R"(, "receipt": {"label": "b", "backupPath": "/b", "isPrivileged": false, "wasEnabled": true,
                            "wasLoaded": false}}])",
         [](const std::string& text) {
             try {
                 (void)ReceiptStore::decode(text);
                 return false;
             } catch (const DecodingError& error) {
                 // Only the message text is checked, and it must contain "verschachtelt", so a
                 // decoding error of any other cause does not pass.
                 return std::string(error.what()).find("verschachtelt") != std::string::npos;
             }
         }},
        {"stored snapshot",
         [&] {
             // Starts from the JSON of a real, nearly empty Snapshot, so everything but the
             // inserted member decodes.
             std::string text = velmora::support::toJsonText(
                 velmora::support::encodeJson(Snapshot(velmora::support::Date{60}, {}, {}, {}, {}, {}, {})));
             // Position 1 is just after the opening brace, so the deep value becomes an extra
             // "future" member ahead of the encoded ones.
             text.insert(1, R"("future": )" + deep + ",");
             return text;
         }(),
         [](const std::string& text) {
             try {
                 (void)velmora::support::decodeJson<Snapshot>(velmora::support::parseJsonText(text));
                 return false;
             } catch (const DecodingError& error) {
                 // Unlike the other decoders, this case checks the error kind, dataCorrupted,
                 // rather than the message.
                 return error.kind() == DecodingError::Kind::dataCorrupted;
             }
         }},
        {"stored event", R"({"kind": "added", "detectedAt": 60, "after": {"grant": )" + deep + "}}",
         [](const std::string& text) {
             try {
                 (void)velmora::support::decodeJson<ChangeEvent>(velmora::support::parseJsonText(text));
                 return false;
             } catch (const DecodingError& error) {
                 return std::string(error.what()).find("verschachtelt") != std::string::npos;
             }
         }},
    };
    for (const Case& c : cases) {
        // Keeping each document under 1 MiB makes sure the refusal comes from the depth check and
        // not from a size limit.
        EXPECT_LT(c.document.size(), 1'048'576u) << c.name;
        EXPECT_TRUE(c.refused(c.document)) << c.name;
    }
}

}  // namespace
}  // namespace ostrakit
