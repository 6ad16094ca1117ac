#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace ostrakit {

// Why a scan runs. Cases in order: a change in a watched place (with the path the watcher reported
// for the first change of the burst), the interval, the user's request, the start of monitoring.
struct ScanReason {
    struct FileChange {
        std::string path;
        friend bool operator==(const FileChange&, const FileChange&) = default;
    };
    struct Interval {
        friend bool operator==(const Interval&, const Interval&) = default;
    };
    struct Manual {
        friend bool operator==(const Manual&, const Manual&) = default;
    };
    struct Launch {
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    using Value = std::variant<FileChange, Interval, Manual, Launch>;

    Value value;

    static ScanReason fileChange(std::string path) { return {FileChange{std::move(path)}}; }
    static ScanReason interval() { return {Interval{}}; }
    static ScanReason manual() { return {Manual{}}; }
    static ScanReason launch() { return {Launch{}}; }

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    // The German text of the engine's log line: "Dateiänderung (<path>)" with the home folder shown as
    // "~", "Intervall", "manuell", "Start". The caller passes the current user's home folder.
    std::string description(std::string_view homeDirectory) const;

    friend bool operator==(const ScanReason&, const ScanReason&) = default;
};

}  // namespace ostrakit
