#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Ostrakit/Actions/RemovalPlan.hpp"
#include "Ostrakit/Leftovers/LeftoverCandidate.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"

namespace ostrakit {

// What became of each grant, autostart item and file of one removal run, in the order the run
// produced the results.
struct RemovalReport {
    // The application bundle itself is a file of kind appBundle.
    struct Subject {
        std::variant<LeftoverCandidate, PermissionGrant, AutostartItem> value;

        static Subject file(LeftoverCandidate candidate) { return {std::move(candidate)}; }
        static Subject grant(PermissionGrant grant) { return {std::move(grant)}; }
        static Subject autostartItem(AutostartItem item) { return {std::move(item)}; }

        const LeftoverCandidate* file() const { return std::get_if<LeftoverCandidate>(&value); }
        const PermissionGrant* grant() const { return std::get_if<PermissionGrant>(&value); }
        const AutostartItem* autostartItem() const { return std::get_if<AutostartItem>(&value); }

        friend bool operator==(const Subject&, const Subject&) = default;
    };

    //   done:                  carried out;
    //   doneWithWarning(text): carried out, with a note for the user;
    //   failed(text):          attempted and not carried out;
    //   skipped(text):         not attempted.
    struct Result {
        enum class Kind { done, doneWithWarning, failed, skipped };
        Kind kind = Kind::done;
        // Empty for done.
        std::string message;

        static Result done() { return {Kind::done, {}}; }
        static Result doneWithWarning(std::string text) { return {Kind::doneWithWarning, std::move(text)}; }
        static Result failed(std::string text) { return {Kind::failed, std::move(text)}; }
        static Result skipped(std::string text) { return {Kind::skipped, std::move(text)}; }

        // What the consumers call success: done and doneWithWarning.
        bool succeeded() const { return kind == Kind::done || kind == Kind::doneWithWarning; }
        // Absent for done.
        std::optional<std::string> text() const {
            return kind == Kind::done ? std::nullopt : std::optional<std::string>(message);
        }

        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Entry {
        Subject subject;
        Result result;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> entries;
    // The run did not start because the Finder may not be driven by this app.
    bool automationDenied = false;

    friend bool operator==(const RemovalReport&, const RemovalReport&) = default;
};

// A whole plan refused: every grant, then every autostart item, then every file skipped with `reason`.
RemovalReport skippedReport(const RemovalPlan& plan, const std::string& reason, bool automationDenied);

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::RemovalReport::Subject> {
    std::size_t operator()(const ostrakit::RemovalReport::Subject& value) const;
};

template <>
struct std::hash<ostrakit::RemovalReport::Result> {
    std::size_t operator()(const ostrakit::RemovalReport::Result& value) const;
};

template <>
struct std::hash<ostrakit::RemovalReport::Entry> {
    std::size_t operator()(const ostrakit::RemovalReport::Entry& value) const;
};

template <>
struct std::hash<ostrakit::RemovalReport> {
    std::size_t operator()(const ostrakit::RemovalReport& value) const;
};
