#pragma once

#include <cstddef>
#include <functional>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Support/UUID.hpp"

namespace ostrakit {

// A change event as the history keeps it. Identified by id; equality compares all three fields, so a
// list that only changed a read flag compares unequal to the old one.
struct HistoryEvent {
    velmora::support::UUID id;
    ChangeEvent event;
    bool isRead = false;

    friend bool operator==(const HistoryEvent&, const HistoryEvent&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::HistoryEvent> {
    std::size_t operator()(const ostrakit::HistoryEvent& value) const;
};
