#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "Support/Date.hpp"

namespace ostrakit {

// Which of several running copies of the app a newcomer hands over to.
struct InstanceArbitration {
    struct Instance {
        pid_t processIdentifier = 0;
        // Absent when the system does not know; counts as the distant past.
        std::optional<velmora::support::Date> launchDate;

        friend bool operator==(const Instance&, const Instance&) = default;
    };

    // The earliest of the other copies that precede `current` (earlier launch, or the same launch and a
    // smaller process identifier); of two equal ones the first in the list. None when no copy does.
    static std::optional<Instance> olderInstance(const std::vector<Instance>& others,
                                                 const Instance& current);
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::InstanceArbitration::Instance> {
    std::size_t operator()(const ostrakit::InstanceArbitration::Instance& value) const;
};
