#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// Which kind of list a filter belongs to: the permission screens or the autostart screen.
enum class FilterContext { permissions, autostart };
// Allowed or limited grants, enabled items; anything else counts as denied.
enum class GrantStateFilter { all, allowed, denied };
enum class ScopeFilter { all, user, system };

// The list filter of the permission and autostart screens applied to one record at a time: state, scope,
// only flagged and a search text. The text is trimmed and folded once, when the filter is made; a
// record's tests stop at the first that fails. The grouped lists are narrowed with it record by record.
class InventoryFilter {
  public:
    // Whether the record with this identifier has a finding in its group.
    using FlagLookup = std::function<bool(const std::string& recordID)>;

    InventoryFilter(std::string_view search, GrantStateFilter state, ScopeFilter scope, bool onlyFlagged);

    // "Alle", and "Erlaubt"/"Verweigert" for permissions, "Aktiviert"/"Deaktiviert" for autostart.
    static std::string_view title(GrantStateFilter state, FilterContext context);
    // "Alle", "Benutzer", "System".
    static std::string_view title(ScopeFilter scope);

    // A grant is searched by its client's name, bundle identifier, client identifier and the service's
    // name in the catalogue (its identifier when the catalogue has none).
    bool keeps(const PermissionGrant& grant, const FlagLookup& isFlagged) const;
    // An item is searched by its label and its owner's name and bundle identifier.
    bool keeps(const AutostartItem& item, const FlagLookup& isFlagged) const;

    // The records that pass, in their order.
    template <class Record>
    std::vector<Record> kept(const std::vector<Record>& records, const FlagLookup& isFlagged) const {
        std::vector<Record> result;
        for (const Record& record : records) {
            if (keeps(record, isFlagged)) {
                result.push_back(record);
            }
        }
        return result;
    }

  private:
    bool passesFlag(const std::string& recordID, const FlagLookup& isFlagged) const;

    std::string foldedQuery_;
    GrantStateFilter state_;
    ScopeFilter scope_;
    bool onlyFlagged_;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::GrantStateFilter> {
    using T = ostrakit::GrantStateFilter;
    static constexpr std::string_view typeName = "GrantStateFilter";
    static constexpr std::array cases{
        std::pair{T::all, std::string_view{"all"}},
        std::pair{T::allowed, std::string_view{"allowed"}},
        std::pair{T::denied, std::string_view{"denied"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::ScopeFilter> {
    using T = ostrakit::ScopeFilter;
    static constexpr std::string_view typeName = "ScopeFilter";
    static constexpr std::array cases{
        std::pair{T::all, std::string_view{"all"}},
        std::pair{T::user, std::string_view{"user"}},
        std::pair{T::system, std::string_view{"system"}},
    };
};
