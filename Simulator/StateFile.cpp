/*
 * Reads and writes the simulator's JSON state files under a root, on top of byte-level host file
 * helpers. read maps a missing file to null and rewraps parse errors with the file's path. write
 * writes a sibling ".tmp" file through writeHostFile, then renames it over the target, so a reader
 * sees either the old or the new content.
 */
#include "Simulator/StateFile.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "Support/JsonGate.hpp"

namespace velmora::sim {

namespace fs = std::filesystem;

fs::path StateFile::path(const fs::path& root, std::string_view fileName) {
    return root / folder / fileName;
}

nlohmann::ordered_json StateFile::read(const fs::path& root, std::string_view fileName) {
    const fs::path file = path(root, fileName);
    std::error_code error;
    if (!fs::exists(file, error)) {
        return nullptr;
    }
    try {
        // Only nlohmann::json::exception is rewrapped here; the SimulatorError that readHostFile
        // throws for a file it cannot open passes through unchanged.
        return support::parseOutsideJson(readHostFile(file));
    } catch (const nlohmann::json::exception& parseError) {
        throw SimulatorError("Zustandsdatei " + file.string() +
                             " ist kein gültiges JSON: " + parseError.what());
    }
}

void StateFile::write(const fs::path& root, std::string_view fileName, const nlohmann::ordered_json& value) {
    const fs::path file = path(root, fileName);
    const fs::path temporary = file.string() + ".tmp";
    writeHostFile(temporary, value.dump(2) + "\n");
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        throw SimulatorError("Zustandsdatei " + file.string() +
                             " konnte nicht geschrieben werden: " + error.message());
    }
}

nlohmann::ordered_json StateFile::date(double secondsSinceReferenceDate) {
    double whole = 0;
    // Example: 7.0 has fraction 0 and becomes the integer 7, while 7.25 stays a double. Infinity
    // has fraction 0 but fails the magnitude test, and NaN fails the fraction test, so neither
    // reaches the int64 cast.
    if (std::modf(secondsSinceReferenceDate, &whole) == 0.0 && std::fabs(whole) < 9.0e15) {
        return static_cast<std::int64_t>(whole);
    }
    return secondsSinceReferenceDate;
}

void writeHostFile(const fs::path& file, std::string_view bytes, bool executable) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) {
        throw SimulatorError("Ordner " + file.parent_path().string() +
                             " konnte nicht angelegt werden: " + error.message());
    }
    // A link left at the target must not redirect the write out of the root.
    if (fs::is_symlink(fs::symlink_status(file, error))) {
        // remove deletes the link itself, not what it points to, so the ofstream below creates a
        // fresh regular file.
        fs::remove(file, error);
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw SimulatorError("Datei " + file.string() + " konnte nicht geschrieben werden");
        }
    }
    // perm_options::replace sets exactly these bits, whatever umask applied when the stream
    // created the file.
    const auto permissions = executable ? fs::perms(0755) : fs::perms(0644);
    fs::permissions(file, permissions, fs::perm_options::replace, error);
    if (error) {
        throw SimulatorError("Rechte von " + file.string() +
                             " konnten nicht gesetzt werden: " + error.message());
    }
}

std::string readHostFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SimulatorError("Datei " + file.string() + " konnte nicht gelesen werden");
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace velmora::sim
