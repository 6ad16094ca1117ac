#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ostrakit/Records/AppIdentity.hpp"
#include "Ostrakit/Records/Presence.hpp"
#include "Ostrakit/Records/ProgramScript.hpp"
#include "Ostrakit/Records/SigningInfo.hpp"
#include "Ostrakit/Records/SourceID.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

enum class AutostartKind { loginItem, launchAgent, launchDaemon, backgroundTask };

enum class AutostartDomain { user, system };

// One thing that starts by itself: a login item, launch agent, launch daemon or background task.
// The launchd source ("launchd") and the background-task source ("btm") build them; an item from "btm"
// has no plistPath, isLoaded, programSigning, sessionTypes or programScript and never launches an
// interpreter. The struct enforces none of this.
struct AutostartItem {
    AutostartKind kind = AutostartKind::launchAgent;
    AutostartDomain domain = AutostartDomain::user;
    // The launchd label, or the identifier the background-task database gives.
    std::string label;
    std::optional<std::string> program;
    // unknown whenever program is absent.
    Presence programPresence = Presence::unknown;
    bool isEnabled = false;
    // Absent when the load state is unknown.
    std::optional<bool> isLoaded;
    std::optional<std::string> plistPath;
    std::optional<AppIdentity> owner;
    // Stored, never derived: the snapshot's source bookkeeping selects items by it.
    SourceID source;
    std::optional<SigningInfo> programSigning;
    std::optional<std::vector<std::string>> sessionTypes;
    // The job hands a script to a known interpreter ("/bin/bash x.sh").
    bool launchesInterpreter = false;
    // The "#!" line of a program that is itself a script.
    std::optional<ProgramScript> programScript;

    // kind|domain|label, not escaped: a label with "|" in it makes the identifier unsplittable.
    std::string id() const;
    // The same identifier appended to `text`: a pass over many records writes them into one text.
    void appendID(std::string& text) const;
    // The InventoryRecord requirement; the stored field.
    const SourceID& sourceID() const { return source; }

    // Enabled flag, program path (exact), and the load state where both sides know it. Presence,
    // signature, owner, script and the rest are no change.
    bool hasChanged(const AutostartItem& older) const;
    bool hasNotableChange(const AutostartItem& older) const { return hasChanged(older); }

    friend bool operator==(const AutostartItem&, const AutostartItem&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::AutostartKind> {
    static constexpr std::string_view typeName = "AutostartKind";
    static constexpr std::array cases{
        std::pair{ostrakit::AutostartKind::loginItem, std::string_view{"loginItem"}},
        std::pair{ostrakit::AutostartKind::launchAgent, std::string_view{"launchAgent"}},
        std::pair{ostrakit::AutostartKind::launchDaemon, std::string_view{"launchDaemon"}},
        std::pair{ostrakit::AutostartKind::backgroundTask, std::string_view{"backgroundTask"}},
    };
};

template <>
struct velmora::support::RawValueTraits<ostrakit::AutostartDomain> {
    static constexpr std::string_view typeName = "AutostartDomain";
    static constexpr std::array cases{
        std::pair{ostrakit::AutostartDomain::user, std::string_view{"user"}},
        std::pair{ostrakit::AutostartDomain::system, std::string_view{"system"}},
    };
};

template <>
struct std::hash<ostrakit::AutostartItem> {
    std::size_t operator()(const ostrakit::AutostartItem& value) const;
};

// Written: every field by name, optionals only when present, always "programPresence" and
// "launchesInterpreter". Read: "launchesInterpreter" missing is false; items stored before presence
// existed carry a Boolean "programExists" instead of "programPresence".
template <>
struct velmora::support::JsonCoding<ostrakit::AutostartItem> {
    static Json encode(const ostrakit::AutostartItem& value);
    static ostrakit::AutostartItem decode(const JsonDecoder& decoder);
};
