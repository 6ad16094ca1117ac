#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Ostrakit/Foundation/FileFingerprint.hpp"

namespace ostrakit {

// Results kept per path (compared exactly), each trusted only while the path's fingerprint equals the
// one it was computed for. A plain value without a lock: its owner serialises access, and holds its
// lock only around a look-up or a store, never while fingerprinting or computing.
//
// The owners' pattern: take the path's fingerprint first (no fingerprint, no caching for that path);
// use a value found under it; otherwise compute and store the value under the fingerprint taken
// *before* the computation, so a change during the computation shows at the next look-up. A
// computation that yields nothing removes the entry rather than keeping an empty one.
//
// No limit on entries and no expiry: entries live as long as their owner.
template <class Value>
struct FingerprintCache {
    struct Entry {
        FileFingerprint fingerprint;
        Value value;
    };

    std::unordered_map<std::string, Entry> entries;

    // The kept value when its fingerprint is equal (==, all four fields) to the given one. A look-up
    // never changes the cache: an entry under another fingerprint stays until replaced or removed.
    std::optional<Value> value(std::string_view path, const FileFingerprint& fingerprint) const {
        const auto found = entries.find(std::string(path));
        if (found == entries.end() || !(found->second.fingerprint == fingerprint)) {
            return std::nullopt;
        }
        return found->second.value;
    }

    void setValue(Value value, std::string_view path, const FileFingerprint& fingerprint) {
        entries.insert_or_assign(std::string(path), Entry{fingerprint, std::move(value)});
    }

    void removeValue(std::string_view path) { entries.erase(std::string(path)); }
};

}  // namespace ostrakit
