/*
 * Tests reading the CFBundleExecutable entry of an Info.plist from raw bytes and from files in a
 * temporary simulated Mac. ofBytes sorts the entry into text, otherType or missing. Called again
 * with the SHA-256 digest of the bytes, it gives the same answer on each call. ofFile reads the
 * file, and known answers from an lstat record alone once an answer has been kept. The rewrite
 * test checks that an answer kept under a file's identity and times is never returned after the
 * file changes, whether or not MetadataFiles::readInfoDictionary read the file first.
 */
#include "Ostrakit/Foundation/InfoPlistExecutable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Support/PlistValue.hpp"
#include "Support/Sha256.hpp"
#include "tests/Ostrakit/Foundation/TempMac.hpp"

namespace ostrakit {
namespace {

using namespace std::chrono_literals;
using velmora::support::PlistFormat;
using velmora::support::PlistValue;
using Entry = InfoPlistExecutable::Entry;

// Builds an Info.plist with a fixed identifier and the given executable value of any type,
// serialized as XML or binary. Each case can then vary only the entry.
std::string infoWith(PlistValue executable, PlistFormat format = PlistFormat::xml) {
    PlistValue::Dictionary info{{"CFBundleIdentifier", PlistValue("de.beispiel.app")}};
    info.emplace("CFBundleExecutable", std::move(executable));
    return PlistValue(std::move(info)).serialize(format);
}

TEST(InfoPlistExecutable, ReadsTheEntryFromTheBytes) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        Entry entry;
        std::string executable;
    };
    // A non-string value gives otherType with an empty name. An absent key, a top-level array,
    // truncated text and no bytes at all all give missing. An empty string is still text.
    const std::vector<Case> cases{
        {"text entry", infoWith(PlistValue("Beispiel")), Entry::text, "Beispiel"},
        {"binary list", infoWith(PlistValue("Beispiel"), PlistFormat::binary), Entry::text, "Beispiel"},
        {"empty text", infoWith(PlistValue("")), Entry::text, ""},
        {"a number", infoWith(PlistValue(3)), Entry::otherType, ""},
        {"no entry", PlistValue(PlistValue::Dictionary{}).serialize(PlistFormat::xml), Entry::missing, ""},
        {"no dictionary", PlistValue(PlistValue::Array{PlistValue("Beispiel")}).serialize(PlistFormat::xml),
         Entry::missing, ""},
        {"malformed", std::string("<plist><dict><key>CFBundleExecutable"), Entry::missing, ""},
        {"nothing read", std::nullopt, Entry::missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InfoPlistExecutable executable = InfoPlistExecutable::ofBytes(c.bytes);
        EXPECT_EQ(executable.entry, c.entry);
        EXPECT_EQ(executable.name, c.executable);
        // Only cases with bytes have a digest to look the answer up under.
        if (c.bytes) {
            // Twice under the bytes' digest: once parsed, once remembered, the same answer.
            const auto digest = velmora::support::Sha256::of(*c.bytes);
            EXPECT_EQ(InfoPlistExecutable::ofBytes(*c.bytes, digest), executable);
            EXPECT_EQ(InfoPlistExecutable::ofBytes(*c.bytes, digest), executable);
        }
    }
}

// The answer for a file is remembered under its identity and times; a rewrite of the same size must
// never be answered from what the file held before, whether it came at once or after the first answer
// was kept.
TEST(InfoPlistExecutable, ARewriteIsReadAgain) {
    // Four runs in all: the rewrite comes at once or after a pause, and the first read is done
    // through readInfoDictionary or not.
    for (const bool settledFirst : {false, true}) {
        for (const bool readByDictionary : {false, true}) {
            SCOPED_TRACE(settledFirst ? "rewritten after the first answer was kept" : "rewritten at once");
            SCOPED_TRACE(readByDictionary ? "first read as a dictionary" : "first read for the executable");
            // A fresh TempMac for each run, so each run starts from a newly created file.
            testing::TempMac mac;
            const std::string path = "/Applications/Beispiel.app/Contents/Info.plist";
            const auto host = mac.host(path);
            std::filesystem::create_directories(host.parent_path());
            const auto write = [&](const std::string& name) {
                // Rewritten in place, so the inode stays and only the times tell the versions apart.
                std::ofstream(host, std::ios::binary | std::ios::trunc) << infoWith(PlistValue(name));
            };
            write("Erstes");
            if (settledFirst) {
                // The 250 ms pause lets the first version settle. The test expects known to answer
                // from the file's status only after this pause.
                std::this_thread::sleep_for(250ms);
            }
            if (readByDictionary) {
                ASSERT_TRUE(MetadataFiles::readInfoDictionary(mac.root(), path));
            }
            EXPECT_EQ(InfoPlistExecutable::ofFile(mac.root(), path).name, "Erstes");
            EXPECT_EQ(InfoPlistExecutable::ofFile(mac.root(), path).name, "Erstes");
            // Known from a look at the file alone once it was kept, that is once it had settled.
            const auto knownNow = [&] {
                struct stat status {};
                EXPECT_EQ(::lstat(host.c_str(), &status), 0);
                return InfoPlistExecutable::known(status);
            };
            if (settledFirst) {
                ASSERT_TRUE(knownNow());
                EXPECT_EQ(knownNow()->name, "Erstes");
            } else {
                EXPECT_FALSE(knownNow());
            }
            write("Zweite");
            if (readByDictionary) {
                ASSERT_TRUE(MetadataFiles::readInfoDictionary(mac.root(), path));
            }
            // After the rewrite, known may give nothing or a new answer, but never the old name.
            EXPECT_FALSE(knownNow() && knownNow()->name == "Erstes");
            EXPECT_EQ(InfoPlistExecutable::ofFile(mac.root(), path).name, "Zweite");
            EXPECT_EQ(InfoPlistExecutable::ofFile(mac.root(), path).entry, Entry::text);
        }
    }
}

TEST(InfoPlistExecutable, WhatCannotBeReadSaysNothing) {
    testing::TempMac mac;
    // create_directories turns the Info.plist path itself into a folder, so the file exists but
    // cannot be read as a file.
    std::filesystem::create_directories(mac.host("/Applications/Leer.app/Contents/Info.plist"));
    for (const char* path :
         {"/Applications/Fehlt.app/Contents/Info.plist", "/Applications/Leer.app/Contents/Info.plist"}) {
        SCOPED_TRACE(path);
        // A missing file and an unreadable one both equal a default-constructed value.
        EXPECT_EQ(InfoPlistExecutable::ofFile(mac.root(), path), InfoPlistExecutable{});
    }
}

}  // namespace
}  // namespace ostrakit
