#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::shared {

// What both ends install on a helper connection: the protocol version and the shape of each
// operation of VelmoraHelperXPC as it travels (the selector, the kinds of its arguments and of its
// reply's values). The wire form checks every message against this table, so a selector or an arity
// that is not listed here never reaches the service.
struct HelperXPC {
    static constexpr std::int64_t protocolVersion = 2;

    enum class ValueKind {
        integer,
        boolean,
        string,
        // A string or nothing (JSON null on the wire).
        optionalString,
    };

    struct Operation {
        std::string_view selector;
        std::vector<ValueKind> arguments;
        std::vector<ValueKind> reply;

        bool operator==(const Operation&) const = default;
    };

    struct Interface {
        // In protocol order.
        std::vector<Operation> operations;

        // nullptr for a selector the protocol does not have.
        const Operation* operation(std::string_view selector) const;
    };

    // A new interface built from VelmoraHelperXPC alone.
    static Interface makeInterface();
};

}  // namespace velmora::shared
