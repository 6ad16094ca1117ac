#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Records/PendingUpdate.hpp"
#include "Ostrakit/Scanning/SecurityProbe.hpp"
#include "Shared/SoftwareUpdateKey.hpp"
#include "Support/Date.hpp"

namespace ostrakit {

// What the system's software-update preferences say: which automatic-update keys are switched off,
// which updates wait, and when the last check for updates succeeded. Values of unexpected types count
// as not given; only bytes that are no property list, or no dictionary at the top, fail.
struct SoftwareUpdatePreferences {
    struct RecommendedUpdate {
        std::string identifier;
        // The identifier when the file names none.
        std::string displayName;
        std::optional<std::string> displayVersion;
        std::optional<velmora::support::Date> firstOfferedAt;

        friend bool operator==(const RecommendedUpdate&, const RecommendedUpdate&) = default;
    };

    std::set<velmora::shared::SoftwareUpdateKey> disabledKeys;
    std::vector<RecommendedUpdate> recommendedUpdates;
    std::optional<velmora::support::Date> lastSuccessfulCheck;

    // Any plist format. Throws SecurityParseError::unreadablePreferences(path).
    static SoftwareUpdatePreferences parse(std::string_view bytes, const std::string& path);

    // One pending update per recommended one; never offered before means first seen `now`.
    std::vector<PendingUpdate> pendingUpdates(velmora::support::Date now) const;

    friend bool operator==(const SoftwareUpdatePreferences&, const SoftwareUpdatePreferences&) = default;
};

// The probe of the two update checks: reads the preferences afresh on every scan.
class SoftwareUpdateProbe final : public SecurityProbe {
  public:
    // The file's bytes; throws on failure (a missing file included).
    using ReadPreferences = std::function<std::string()>;

    explicit SoftwareUpdateProbe(ReadPreferences readPreferences);

    std::vector<SecurityCheckKind> kinds() const override {
        return {SecurityCheckKind::automaticUpdates, SecurityCheckKind::pendingUpdates};
    }
    // automaticUpdates, then pendingUpdates.
    std::vector<SecurityFacts> probe(velmora::support::Date now, std::stop_token stop) const override;

  private:
    ReadPreferences readPreferences_;
};

}  // namespace ostrakit
