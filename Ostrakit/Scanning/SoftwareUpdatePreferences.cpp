/*
 * Parses the software-update property list into three things: the automatic-update keys switched
 * off, the recommended updates with their first-offer dates, and the latest successful check. Only
 * bytes that are no plist, or whose top level is no dictionary, throw; every other odd value is
 * skipped key by key. SoftwareUpdateProbe calls the injected reader on each probe, parses the
 * bytes and turns the result into two facts. pendingUpdates fills a missing offer date with the
 * scan time.
 */
#include "Ostrakit/Scanning/SoftwareUpdatePreferences.hpp"

#include <algorithm>
#include <map>

#include "Shared/SecurityTools.hpp"
#include "Support/CancellationError.hpp"
#include "Support/PlistValue.hpp"

namespace ostrakit {

namespace {

using velmora::support::PlistValue;

// Copies the text only when stringForKey finds a string for the key; an absent key or a value
// stringForKey does not return gives nullopt.
std::optional<std::string> textOf(const PlistValue& dictionary, std::string_view key) {
    const std::string* text = dictionary.stringForKey(key);
    return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

// A value read as the system's preferences read a Boolean: configuration tools write these keys as
// numbers and as texts just as often as Booleans. Absent for any other type or text.
std::optional<bool> preferenceBoolean(const PlistValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    // Tried in this order: a real Boolean, then a number (any non-zero is true, so 2 gives true
    // and 0 gives false), then a word.
    if (const auto boolean = value->boolean()) {
        return boolean;
    }
    if (const auto number = value->number()) {
        return *number != 0;
    }
    if (const std::string* text = value->string()) {
        // Only ASCII capitals in the file's text are lowered before comparing with the lower-case
        // word, so "YES" and "False" match. Lengths must agree, so "yes " with a trailing space
        // matches nothing.
        const auto is = [&](std::string_view word) {
            return std::ranges::equal(*text, word, [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            });
        };
        if (is("yes") || is("true") || is("1")) {
            return true;
        }
        if (is("no") || is("false") || is("0")) {
            return false;
        }
    }
    return std::nullopt;
}

}  // namespace

SoftwareUpdatePreferences SoftwareUpdatePreferences::parse(std::string_view bytes, const std::string& path) {
    const auto root = PlistValue::parseAnyFormat(bytes);
    // These are the only conditions that throw; everything after this point degrades per key
    // instead of failing.
    if (!root || !root->isDictionary()) {
        throw SecurityParseError::unreadablePreferences(path);
    }
    SoftwareUpdatePreferences preferences;
    for (const auto key : velmora::shared::automaticUpdateKeys) {
        // An optional compares equal to false only when it holds false. An absent key, or a value
        // preferenceBoolean cannot read, therefore leaves the key counted as enabled.
        if (preferenceBoolean(root->get(velmora::support::rawValue(key))) == false) {
            preferences.disabledKeys.insert(key);
        }
    }
    // The transparent comparator lets the lookups below search with the text values directly.
    // Entries of the offer dictionary that are not dates are dropped.
    std::map<std::string, velmora::support::Date, std::less<>> firstOffers;
    if (const PlistValue* offers = root->get("FirstOfferDateDictionary"); offers != nullptr && offers->dictionary()) {
        for (const auto& [key, value] : *offers->dictionary()) {
            if (const auto date = value.date()) {
                firstOffers.emplace(key, *date);
            }
        }
    }
    const PlistValue* updates = root->get("RecommendedUpdates");
    const PlistValue::Array* entries = updates == nullptr ? nullptr : updates->array();
    // RecommendedUpdates is used only when it is an array whose entries are all dictionaries. A
    // single other entry leaves recommendedUpdates empty. An empty array passes, but adds nothing.
    bool allDictionaries = entries != nullptr;
    if (entries != nullptr) {
        for (const PlistValue& entry : *entries) {
            allDictionaries = allDictionaries && entry.isDictionary();
        }
    }
    if (allDictionaries) {
        for (const PlistValue& entry : *entries) {
            const auto identifier = textOf(entry, "Identifier");
            // An entry without an Identifier text cannot be named, so it is skipped while the
            // others are kept.
            if (!identifier) {
                continue;
            }
            RecommendedUpdate update;
            update.identifier = *identifier;
            update.displayName = textOf(entry, "Display Name").value_or(*identifier);
            update.displayVersion = textOf(entry, "Display Version");
            const auto productKey = textOf(entry, "Product Key");
            // The offer date is looked up by Product Key first, then by identifier. With Product
            // Key "A", Identifier "B" and offers holding only "B", the date comes from "B".
            auto offered = productKey ? firstOffers.find(*productKey) : firstOffers.end();
            if (offered == firstOffers.end()) {
                offered = firstOffers.find(*identifier);
            }
            if (offered != firstOffers.end()) {
                update.firstOfferedAt = offered->second;
            }
            preferences.recommendedUpdates.push_back(std::move(update));
        }
    }
    // Keeps the latest date among the four keys. Because the comparison is strictly later, the
    // first key read keeps a tie. Missing keys and non-date values are ignored.
    for (const char* key :
         {"LastSuccessfulDate", "LastFullSuccessfulDate", "LastBackgroundSuccessfulDate", "LastSuccessfulMSUScanDate"}) {
        const PlistValue* value = root->get(key);
        const auto date = value == nullptr ? std::nullopt : value->date();
        if (date && (!preferences.lastSuccessfulCheck ||
                     date->secondsSinceReferenceDate > preferences.lastSuccessfulCheck->secondsSinceReferenceDate)) {
            preferences.lastSuccessfulCheck = date;
        }
    }
    return preferences;
}

std::vector<PendingUpdate> SoftwareUpdatePreferences::pendingUpdates(velmora::support::Date now) const {
    std::vector<PendingUpdate> pending;
    pending.reserve(recommendedUpdates.size());
    for (const RecommendedUpdate& update : recommendedUpdates) {
        // An update with no first-offer date is dated `now`, so it counts as first seen at this
        // scan.
        pending.push_back(PendingUpdate{update.identifier, update.displayName, update.displayVersion,
                                        update.firstOfferedAt.value_or(now)});
    }
    return pending;
}

SoftwareUpdateProbe::SoftwareUpdateProbe(ReadPreferences readPreferences)
    : readPreferences_(std::move(readPreferences)) {}

std::vector<SecurityFacts> SoftwareUpdateProbe::probe(velmora::support::Date now, std::stop_token stop) const {
    // Cancellation is checked once, before the read; a read that has begun runs to its end.
    if (stop.stop_requested()) {
        throw velmora::support::CancellationError();
    }
    // The path only names the file in a SecurityParseError. Anything readPreferences_ throws, a
    // missing file included, passes through unchanged.
    const auto preferences = SoftwareUpdatePreferences::parse(
        readPreferences_(), std::string(velmora::shared::SecurityTools::softwareUpdatePlist));
    // Same order as kinds(): automaticUpdates, then pendingUpdates.
    return {SecurityFacts::AutomaticUpdates{preferences.disabledKeys},
            SecurityFacts::PendingUpdates{preferences.pendingUpdates(now), preferences.lastSuccessfulCheck}};
}

}  // namespace ostrakit
