#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// What one watch covers, as Mac paths: each watched place with the nearest existing folder at or above
// it (its root, links resolved), which is what the event source watches. Entries in order: folders,
// application folders, single files, each group in the order given.
//
// The matching rules take one event path (a folder, as the event source reports it); a trailing "/"
// on it is ignored, except on "/" itself.
struct WatchScope {
    struct Entry {
        // Real path of the nearest existing folder at or above the watched place.
        std::string root;
        // The watched place spelled below `root`: root plus the components missing when the scope was
        // built.
        std::string target;
        bool isFile = false;
        // Application folders only; folders and files are watched to any depth.
        std::optional<int> maximumDepth;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr int applicationFolderDepth = 3;
    static constexpr const char* rootRefusedText =
        "Pfad wird nicht beobachtet, dafür wäre die Wurzel „/“ zu beobachten: ";

    std::vector<Entry> entries;

    WatchScope() = default;
    // Places that cannot be watched are left out: a place whose root would be "/" (logged), one whose
    // real path cannot be found, an application folder that does not exist.
    WatchScope(const velmora::platform::SystemRoot& root, const std::vector<std::string>& paths,
               const std::vector<std::string>& files, const std::vector<std::string>& shallowPaths);

    // Lexically standardised (".", ".." and repeated "/" removed), then as above; a relative path is
    // never a place.
    static std::optional<Entry> resolve(const velmora::platform::SystemRoot& root, std::string_view path,
                                        bool isFile);

    // Distinct roots in order of first appearance.
    std::vector<std::string> roots() const;
    // How many levels below one of the roots a change can still concern an entry of that root; absent
    // when one of them is watched to any depth. Deeper folders need no watching.
    std::optional<int> depthBelow(const std::string& root) const;
    std::vector<std::string> fileTargets() const;
    std::vector<std::string> shallowTargets() const;

    // Files whose folder is the event path or lies below it.
    std::vector<std::string> files(std::string_view touchedBy) const;
    // Application folders the event path lies in at most their depth below, or lies above.
    std::vector<std::string> shallowTargets(std::string_view touchedBy) const;
    // A watched folder the event path lies in; or one still missing (at this moment) below the event
    // path, when the event path lies in its root. So the creation of a missing folder, seen as a change
    // of a folder above it, is not reported, but the first change inside it is.
    bool touchesDirectory(const velmora::platform::SystemRoot& root, std::string_view eventPath) const;

    friend bool operator==(const WatchScope& a, const WatchScope& b) { return a.entries == b.entries; }

  private:
    template <class Predicate>
    std::vector<std::string> targetsWhere(Predicate holds) const {
        std::vector<std::string> result;
        for (const auto& entry : entries) {
            if (holds(entry)) {
                result.push_back(entry.target);
            }
        }
        return result;
    }
};

}  // namespace ostrakit
