#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"

namespace ostrakit {

// Whether moving files to the Trash can start.
struct TrashPermission {
    enum class Kind { granted, denied, unavailable };
    Kind kind = Kind::unavailable;
    // For unavailable: why the permission cannot be determined now (German).
    std::string text;

    static TrashPermission granted() { return {Kind::granted, {}}; }
    static TrashPermission denied() { return {Kind::denied, {}}; }
    static TrashPermission unavailable(std::string text) { return {Kind::unavailable, std::move(text)}; }

    // The System Settings pane for the automation permission; built once, on first use.
    static const std::optional<std::string>& settingsURL();

    friend bool operator==(const TrashPermission&, const TrashPermission&) = default;
};

// What became of one item after the move request.
struct TrashItemOutcome {
    enum class Kind {
        // Nothing is at the item's path any more.
        trashed,
        // The item went, but something else (another device or inode) now stands at its path.
        recreated,
        // The item itself is still there; the text says why.
        remaining,
        // The item was not handed to the Finder at all; the text is the reason.
        blocked,
    };
    Kind kind = Kind::remaining;
    std::string text;

    static TrashItemOutcome trashed() { return {Kind::trashed, {}}; }
    static TrashItemOutcome recreated() { return {Kind::recreated, {}}; }
    static TrashItemOutcome remaining(std::string text) { return {Kind::remaining, std::move(text)}; }
    static TrashItemOutcome blocked(std::string text) { return {Kind::blocked, std::move(text)}; }

    friend bool operator==(const TrashItemOutcome&, const TrashItemOutcome&) = default;
};

struct TrashReport {
    // One entry per distinct path handed in.
    std::map<std::string, TrashItemOutcome> outcomes;
    // Why the move request as a whole failed; absent when it succeeded or nothing was sent.
    std::optional<std::string> failure;

    friend bool operator==(const TrashReport&, const TrashReport&) = default;
};

// How the removal moves files to the Trash. Implementations are safe to call from any thread, and call
// the check on a thread of their choosing.
//   permission()                 → permission()
//   trash(_:blockingReason:)     → trash(candidates, blockingReason)
class TrashPerforming {
  public:
    // Gives the German reason why a candidate must not be moved, or none.
    using BlockingReason = std::function<std::optional<std::string>(const LeftoverCandidate&)>;

    virtual ~TrashPerforming() = default;

    // Never throws.
    virtual TrashPermission permission() = 0;
    // Never throws; every problem is in the report. May block for as long as the Finder takes.
    virtual TrashReport trash(const std::vector<LeftoverCandidate>& candidates,
                              const BlockingReason& blockingReason) = 0;
};

// A trash that refuses everything, for compositions without a Finder.
class UnavailableTrash final : public TrashPerforming {
  public:
    static constexpr const char* message = "Papierkorb ist nicht angebunden.";

    TrashPermission permission() override;
    TrashReport trash(const std::vector<LeftoverCandidate>& candidates,
                      const BlockingReason& blockingReason) override;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::TrashItemOutcome> {
    std::size_t operator()(const ostrakit::TrashItemOutcome& value) const;
};

template <>
struct std::hash<ostrakit::TrashReport> {
    std::size_t operator()(const ostrakit::TrashReport& value) const;
};
