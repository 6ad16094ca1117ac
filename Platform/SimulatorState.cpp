/*
 * Reads, rewrites and appends JSON files in the .simulator folder of a system root. Both readers
 * go through readHost, which turns a missing file into a null value and every other read or parse
 * failure into a SimulatorStateError naming the file. update holds a FileLock on the side file for
 * its whole read, change and write sequence, then replaces the file through writeFileAtomically.
 * appendLine takes no lock and reports nothing.
 */
#include "Platform/SimulatorState.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Support/FileIO.hpp"
#include "Support/JsonGate.hpp"
#include "Support/SystemErrorText.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

template <class Document>
Document parse(const std::string& bytes, const fs::path& file) {
    try {
        return support::parseOutsideJson<Document>(bytes);
    } catch (const nlohmann::json::exception& error) {
        // Parse errors become the malformed kind, so callers can tell bad content from an
        // unreadable file.
        throw SimulatorStateError(SimulatorStateError::Kind::malformed,
                                  "Der Zustand „" + file.filename().string() +
                                      "“ des simulierten Mac ist kein gültiges JSON: " + error.what());
    }
}

// Defaults to the ordered document; readUnordered asks for plain nlohmann::json instead.
template <class Document = Json>
Document readHost(const fs::path& file) {
    try {
        return parse<Document>(support::readFile(file, SimulatorState::maxFileBytes), file);
    } catch (const support::FileAccessError& error) {
        if (error.kind() == support::FileAccessError::Kind::notFound) {
            // Builds a null JSON value, which update hands to `change` for a file not yet created.
            return nullptr;
        }
        throw SimulatorStateError(SimulatorStateError::Kind::unreadable,
                                  "Der Zustand „" + file.filename().string() +
                                      "“ des simulierten Mac ist nicht lesbar: " + error.what());
    }
}

// Holds an exclusive flock from construction to destruction, so a lock taken in update stays held
// even if `change` or the write throws. Copying is deleted so the descriptor is unlocked and
// closed only once.
class FileLock {
  public:
    explicit FileLock(const fs::path& file) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            // Saved first because close could overwrite errno before the message is built.
            const int error = errno;
            if (fd_ >= 0) {
                ::close(fd_);
            }
            throw SimulatorStateError(SimulatorStateError::Kind::writeFailed,
                                      "Der Zustand des simulierten Mac lässt sich nicht sperren: " +
                                          std::string(velmora::support::systemErrorDescription(error)));
        }
    }
    ~FileLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace

fs::path SimulatorState::path(const SystemRoot& root, std::string_view fileName) {
    return root.hostRoot() / ".simulator" / std::string(fileName);
}

Json SimulatorState::read(const SystemRoot& root, std::string_view fileName) {
    return readHost(path(root, fileName));
}

nlohmann::json SimulatorState::readUnordered(const SystemRoot& root, std::string_view fileName) {
    return readHost<nlohmann::json>(path(root, fileName));
}

void SimulatorState::update(const SystemRoot& root, std::string_view fileName,
                            const std::function<void(Json&)>& change) {
    const fs::path file = path(root, fileName);
    std::error_code error;
    // A failure is ignored here; it shows up when the lock file cannot be opened, as writeFailed.
    fs::create_directories(file.parent_path(), error);
    // Locks before reading, so no other update can land between the read and the write.
    FileLock lock(file.string() + ".lock");
    Json state = readHost(file);
    change(state);
    try {
        support::writeFileAtomically(file, state.dump(2) + "\n", 0644);
    } catch (const support::FileAccessError& failure) {
        throw SimulatorStateError(SimulatorStateError::Kind::writeFailed,
                                  "Der Zustand „" + file.filename().string() +
                                      "“ des simulierten Mac lässt sich nicht schreiben: " + failure.what());
    }
}

void SimulatorState::appendLine(const SystemRoot& root, std::string_view fileName, const Json& line) {
    const fs::path file = path(root, fileName);
    // O_NOFOLLOW refuses a symbolic link at the file's own path.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return;
    }
    const std::string bytes = line.dump() + "\n";
    // A short or failed write is neither retried nor reported.
    [[maybe_unused]] ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

}  // namespace velmora::platform
