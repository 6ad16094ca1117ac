#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SystemRoot.hpp"
#include "Support/Date.hpp"

namespace velmora::platform {

// What Spotlight knows on a simulated Mac, kept in .simulator/spotlight.json:
//   {"volumes": {"/System/Volumes/Data": {"indexing": true}},
//    "items": {"/Applications/Foo.app": {"kMDItemCFBundleIdentifier": "de.foo",
//                                         "kMDItemLastUsedDate": 814568238}}}
// Items carry the attributes Spotlight would have gathered for them (text values, dates as seconds
// since 2001). A volume not listed is indexed, as on a Mac; a missing file is an index without items.
// The stand-in tools mdfind and mdutil and the metadata-item reads work on this index.
struct SpotlightIndex {
    static constexpr const char* fileName = "spotlight.json";
    static constexpr const char* bundleIdentifierAttribute = "kMDItemCFBundleIdentifier";
    static constexpr const char* lastUsedDateAttribute = "kMDItemLastUsedDate";
    static constexpr const char* dataVolume = "/System/Volumes/Data";

    // Volume path → indexing on.
    std::map<std::string, bool> volumes;
    // Item path → attributes.
    std::map<std::string, nlohmann::ordered_json> items;

    bool isIndexingEnabled(const std::string& volume) const;

    nlohmann::ordered_json toJson() const;
    static SpotlightIndex fromJson(const nlohmann::ordered_json& json);
    // Throws SimulatorStateError when the file cannot be read or parsed.
    static SpotlightIndex read(const SystemRoot& root);

    friend bool operator==(const SpotlightIndex&, const SpotlightIndex&) = default;
};

// The metadata-item calls (MDItemCreate, MDItemCopyAttribute) on a simulated Mac.
class SpotlightMetadata {
  public:
    explicit SpotlightMetadata(std::shared_ptr<const SystemRoot> root);

    // The item's kMDItemLastUsedDate. Absent when nothing exists at the path (no item can be made),
    // the index does not know it, or the attribute is missing or no date; also when the index cannot
    // be read. The item is looked up by its path as given and then by its real path.
    std::optional<support::Date> lastUsedDate(std::string_view macPath) const;

  private:
    std::shared_ptr<const SystemRoot> root_;
};

}  // namespace velmora::platform
