/*
 * Converts the Spotlight index kept in the simulator state file `fileName` to and from JSON, and
 * answers last-used dates from it. fromJson accepts any shape: a non-object gives an empty index
 * and entries of the wrong type are skipped. SpotlightMetadata reads the file again on every
 * query, so it sees changes made by other processes.
 */
#include "Platform/SpotlightIndex.hpp"

#include <sys/stat.h>

#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

using Json = nlohmann::ordered_json;

bool SpotlightIndex::isIndexingEnabled(const std::string& volume) const {
    const auto found = volumes.find(volume);
    // A volume that is not listed counts as indexed.
    return found == volumes.end() || found->second;
}

Json SpotlightIndex::toJson() const {
    Json json;
    json["volumes"] = Json::object();
    for (const auto& [volume, indexing] : volumes) {
        json["volumes"][volume] = Json{{"indexing", indexing}};
    }
    json["items"] = Json::object();
    for (const auto& [path, attributes] : items) {
        json["items"][path] = attributes;
    }
    return json;
}

SpotlightIndex SpotlightIndex::fromJson(const Json& json) {
    SpotlightIndex index;
    if (!json.is_object()) {
        return index;
    }
    if (const auto volumes = json.find("volumes"); volumes != json.end() && volumes->is_object()) {
        // A volume whose state is no object is dropped and so reads as indexed.
        for (const auto& [volume, state] : volumes->items()) {
            if (state.is_object()) {
                const auto indexing = state.find("indexing");
                // A missing or non-boolean "indexing" counts as true; {"indexing": "no"} gives
                // true, and only false turns indexing off.
                index.volumes[volume] =
                    indexing == state.end() || !indexing->is_boolean() || indexing->get<bool>();
            }
        }
    }
    if (const auto items = json.find("items"); items != json.end() && items->is_object()) {
        for (const auto& [path, attributes] : items->items()) {
            if (attributes.is_object()) {
                index.items[path] = attributes;
            }
        }
    }
    return index;
}

SpotlightIndex SpotlightIndex::read(const SystemRoot& root) {
    return fromJson(SimulatorState::read(root, fileName));
}

SpotlightMetadata::SpotlightMetadata(std::shared_ptr<const SystemRoot> root) : root_(std::move(root)) {}

std::optional<support::Date> SpotlightMetadata::lastUsedDate(std::string_view macPath) const {
    const auto host = root_->resolve(macPath);
    struct stat status {};
    // A path that no longer exists has no date, even if the index still lists it.
    if (!host || ::stat(host->c_str(), &status) != 0) {
        return std::nullopt;
    }
    SpotlightIndex index;
    try {
        index = SpotlightIndex::read(*root_);
    } catch (const SimulatorStateError&) {
        // An unreadable or malformed state file reads as no date rather than an error.
        return std::nullopt;
    }
    auto item = index.items.find(std::string(macPath));
    if (item == index.items.end()) {
        // Falls back to the path realPath gives, for items recorded under that form.
        if (const auto real = root_->realPath(macPath)) {
            item = index.items.find(*real);
        }
    }
    if (item == index.items.end()) {
        return std::nullopt;
    }
    const auto date = item->second.find(SpotlightIndex::lastUsedDateAttribute);
    // A date that is not a number reads as none.
    if (date == item->second.end() || !date->is_number()) {
        return std::nullopt;
    }
    return support::Date{date->get<double>()};
}

}  // namespace velmora::platform
