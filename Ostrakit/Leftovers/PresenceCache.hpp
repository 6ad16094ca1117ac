#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrakit {

class AppResolving;

// Whether the application behind a bundle identifier is gone, remembered for one orphan scan: the
// resolver may ask LaunchServices and Spotlight, and one scan asks about the same identifiers many
// times. Only missing and probably missing count as gone; an answer that cannot be decided counts as
// installed, so its data is not offered.
//
// Identifiers are kept exactly as asked: two spellings are two questions. Used by one scan at a time;
// not thread-safe.
class PresenceCache {
  public:
    explicit PresenceCache(std::shared_ptr<AppResolving> resolver) : resolver_(std::move(resolver)) {}

    // Blocks while the resolver answers an identifier not asked before.
    bool isMissing(const std::string& bundleID);

    // Asks the resolver about those identifiers not asked before, each once and several at once (as
    // many as the resolver works on together), so that isMissing finds them answered. Identifiers not
    // yet begun when `stop` is requested stay unasked.
    void askAll(const std::vector<std::string>& bundleIDs, std::stop_token stop);

    // The answer already known for the identifier, none when it was not asked yet.
    std::optional<bool> knownMissing(const std::string& bundleID) const;

    // Identifier → missing, for what has been asked.
    const std::map<std::string, bool>& known() const { return known_; }

  private:
    std::shared_ptr<AppResolving> resolver_;
    std::map<std::string, bool> known_;
};

}  // namespace ostrakit
