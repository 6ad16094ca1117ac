#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

class SimulatorStateError : public std::runtime_error {
  public:
    enum class Kind { unreadable, malformed, writeFailed };

    SimulatorStateError(Kind kind, std::string message)
        : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The JSON files under <root>/.simulator/ that stand-ins read and, where the platform itself acts (an
// app quits, a login item is registered), change. On a real Mac (root "/") none of them exists.
//
// Changes are read-modify-write under an exclusive flock of a side file "<name>.lock", so two processes
// of the same Mac (two app copies, a test and the app) do not lose each other's change; the file itself
// is replaced in one step, so readers without the lock see the old or the new state, never half of it.
struct SimulatorState {
    static constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;

    static std::filesystem::path path(const SystemRoot& root, std::string_view fileName);

    // A missing file reads as null. Throws SimulatorStateError for one that cannot be read or parsed.
    static nlohmann::ordered_json read(const SystemRoot& root, std::string_view fileName);
    // The same without the order of object keys, for readers that only look keys up: an ordered object
    // checks every key it already holds when it takes a new one, which makes a large one slow to parse.
    // A key given twice keeps its last value either way.
    static nlohmann::json readUnordered(const SystemRoot& root, std::string_view fileName);

    // Hands the current content (null when missing) to `change` and writes what it leaves, two-space
    // indented with a final newline. Throws SimulatorStateError; `change` may throw too, and then
    // nothing is written.
    static void update(const SystemRoot& root, std::string_view fileName,
                       const std::function<void(nlohmann::ordered_json&)>& change);

    // Appends one line of compact JSON with a single O_APPEND write, so concurrent writers never
    // interleave. Failures are ignored: these are records for tests, not state.
    static void appendLine(const SystemRoot& root, std::string_view fileName,
                           const nlohmann::ordered_json& line);
};

}  // namespace velmora::platform
