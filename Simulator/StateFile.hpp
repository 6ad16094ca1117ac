#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::sim {

class SimulatorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The JSON files under <root>/.simulator/: written with two-space indentation and a final newline,
// keys in the order the writer inserted them, so the same state gives the same bytes.
struct StateFile {
    static constexpr std::string_view folder = ".simulator";

    static std::filesystem::path path(const std::filesystem::path& root, std::string_view fileName);
    // An absent file reads as null; unreadable or malformed JSON throws SimulatorError.
    static nlohmann::ordered_json read(const std::filesystem::path& root, std::string_view fileName);
    // Replaces the file in one step (temporary file + rename). Throws SimulatorError.
    static void write(const std::filesystem::path& root, std::string_view fileName,
                      const nlohmann::ordered_json& value);

    // Dates are seconds since 2001-01-01 UTC; a whole number is written without a fraction.
    static nlohmann::ordered_json date(double secondsSinceReferenceDate);
};

// Writes bytes to a host file, creating its folders. The simulator writes thousands of files for a
// preset, so it does not flush each one to disk. Throws SimulatorError.
void writeHostFile(const std::filesystem::path& file, std::string_view bytes, bool executable = false);
std::string readHostFile(const std::filesystem::path& file);

}  // namespace velmora::sim
