#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/Scanning/BTMRecord.hpp"
#include "Ostrakit/Scanning/InventorySource.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

class AppResolving;
class BTMDumpProviding;

// The source "btm": the login items, agents and daemons of the background-task dump, which the helper
// fetches with "sfltool dumpbtm". Records of one item in several users' sections are reduced to one,
// the preferred user's winning.
class BTMSource final : public InventorySource {
  public:
    BTMSource(std::shared_ptr<BTMDumpProviding> provider, std::shared_ptr<AppResolving> resolver,
              std::uint32_t preferredUID, std::shared_ptr<const velmora::platform::SystemRoot> root);

    SourceID id() const override { return SourceID::btm(); }
    // Throws what the provider throws (BTMSourceError, support::CancellationError) and
    // BTMSourceError::unparseableDump for a text without any "Records for UID " line.
    InventoryContribution collect(std::stop_token stop) const override;

    static bool hasRecordSections(std::string_view dump);
    // Every record in dump order, with the user id of its section.
    static std::vector<BTMRecord> parseDump(std::string_view dump);
    // Application identifier → folder, from the dump's "app" records.
    static std::map<std::string, std::string> appPaths(const std::vector<BTMRecord>& records);
    // A file URL's decoded path, an absolute path as it is, a relative one joined to `base`; absent
    // otherwise. A URL that decodes to a NUL byte or to text that is no UTF-8 names no path. One
    // trailing "/" is dropped.
    static std::optional<std::string> programPath(const std::optional<std::string>& text,
                                                  const std::optional<std::string>& base);

    std::vector<AutostartItem> items(const std::vector<BTMRecord>& records) const;

  private:
    std::shared_ptr<BTMDumpProviding> provider_;
    std::shared_ptr<AppResolving> resolver_;
    std::uint32_t preferredUID_;
    std::shared_ptr<const velmora::platform::SystemRoot> root_;
};

}  // namespace ostrakit
