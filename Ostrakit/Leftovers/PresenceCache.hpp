#pragma once

#include <map>
#include <memory>
#include <string>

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

    // Identifier → missing, for what has been asked.
    const std::map<std::string, bool>& known() const { return known_; }

  private:
    std::shared_ptr<AppResolving> resolver_;
    std::map<std::string, bool> known_;
};

}  // namespace ostrakit
