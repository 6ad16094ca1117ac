#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// The names of a folder's entries in listing order, without hidden ones (a leading "."). Empty when
// the path does not exist or is no real folder (a link to one counts as none); absent when the folder
// exists but cannot be listed.
std::optional<std::vector<std::string>> visibleEntries(const velmora::platform::SystemRoot& root,
                                                       std::string_view folder);

// The visible entries in plain string order; a folder that cannot be listed counts one in
// `unreadableFolders` and gives none.
std::vector<std::string> sortedVisibleEntries(const velmora::platform::SystemRoot& root, std::string_view folder,
                                              int& unreadableFolders);

// The sorted visible entries that are real folders, as full paths.
std::vector<std::string> subfolders(const velmora::platform::SystemRoot& root, std::string_view folder,
                                    int& unreadableFolders);

}  // namespace ostrakit
