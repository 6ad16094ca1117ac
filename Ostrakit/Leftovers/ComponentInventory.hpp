#pragma once

#include <string>
#include <vector>

namespace ostrakit {

class LibraryLayout;

// Plug-in style components (preference panes, screen savers, kernel extensions, audio plug-ins) and
// privileged helper tools: code that has no application of its own but may own Library data.
struct ComponentInventory {
    struct Component {
        std::string identifier;
        std::string name;
        friend bool operator==(const Component&, const Component&) = default;
    };

    std::vector<Component> components;
    // Folders that exist but could not be listed: the inventory is incomplete.
    int unreadableFolders = 0;

    // The component folders, each audio plug-in type folder, then the helper tools folder; a bundle
    // counts with the CFBundleIdentifier of its Info.plist, a helper tool by its file name.
    static ComponentInventory load(const LibraryLayout& layout);

    friend bool operator==(const ComponentInventory&, const ComponentInventory&) = default;
};

}  // namespace ostrakit
