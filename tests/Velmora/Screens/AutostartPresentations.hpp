/*
 * Builds altered copies of the shared demo Mac presentation, which tests hand to the app model as
 * if a later scan had produced them. Each helper first copies the snapshot, so the shared one is
 * left as it was, and then edits the copy's autostart sections. demoWithout drops every item whose
 * id is listed. demoWithChanged puts an edited copy in place of each item whose id matches.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../DemoMacPresentation.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"

namespace velmora::app::testing {

// The demo Mac's presentation as a later scan would show it after an autostart action: without the
// items given, or with one item changed.
inline std::shared_ptr<ostrakit::PresentationSnapshot> demoWithout(const std::vector<std::string>& removed) {
    auto copy = std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation);
    for (auto& section : copy->autostartSections) {
        std::erase_if(section.items, [&](const auto& item) {
            return std::find(removed.begin(), removed.end(), item->id()) != removed.end();
        });
    }
    return copy;
}

inline std::shared_ptr<ostrakit::PresentationSnapshot> demoWithChanged(
    const std::string& recordID, const std::function<void(ostrakit::AutostartItem&)>& change) {
    auto copy = std::make_shared<ostrakit::PresentationSnapshot>(*DemoMacPresentation::shared().presentation);
    for (auto& section : copy->autostartSections) {
        for (auto& item : section.items) {
            if (item->id() == recordID) {
                // The change is made on a local value and stored as a new shared item, so the item
                // the demo presentation holds is never edited.
                ostrakit::AutostartItem changed = *item;
                change(changed);
                item = ostrakit::SharedAutostartItem(changed);
            }
        }
    }
    return copy;
}

}  // namespace velmora::app::testing
