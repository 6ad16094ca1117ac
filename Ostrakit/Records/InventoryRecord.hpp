#pragma once

#include <concepts>
#include <functional>
#include <string>

#include "Ostrakit/Records/SourceID.hpp"
#include "Support/JsonCoding.hpp"

namespace ostrakit {

// What the four kinds of snapshot records share, so that lookups by identifier, the content comparison
// and the change detection can be written once for all of them.
//
// id() is the one key by which findings, badges, selections and change events name a record:
//   InstalledApp      path
//   PermissionGrant   scope|service|clientID[|target]
//   AutostartItem     kind|domain|label
//   SecurityCheck     kind
// joined with "|" and nothing escaped. Identifiers need not be unique in a list: the first record with an
// identifier wins wherever records are looked up.
//
// The source requirement is sourceID(), since AutostartItem keeps its source in a stored field named
// "source". Equality covers every stored field; only hasChanged/hasNotableChange (receiver newer, argument
// the older record with the same identifier) decide which differences count.
template <class R>
concept InventoryRecord = std::equality_comparable<R> && requires(const R& record, const R& other) {
    { record.id() } -> std::convertible_to<std::string>;
    { record.sourceID() } -> std::convertible_to<SourceID>;
    { record.hasChanged(other) } -> std::same_as<bool>;
    { record.hasNotableChange(other) } -> std::same_as<bool>;
    { std::hash<R>{}(record) } -> std::convertible_to<std::size_t>;
    { velmora::support::JsonCoding<R>::encode(record) } -> std::same_as<velmora::support::Json>;
};

}  // namespace ostrakit
