/*
 * Keeps a single copy of the app through an exclusive, non-blocking flock on a lock file. The
 * holder also writes a one-line record, "running <pid>" or "terminating <pid>", which a newcomer
 * reads to see whether the holder is on its way out. tryAcquire makes one attempt; acquire repeats
 * it until a deadline. The destructor releases the lock and closes the file.
 */
#include "Ostrakit/Foundation/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Support/SystemErrorText.hpp"
#include "Support/TextUnicode.hpp"

namespace ostrakit {

namespace fs = std::filesystem;

namespace {

std::string describe(int code) {
    return std::string(velmora::support::systemErrorDescription(code)) + " (Fehler " + std::to_string(code) +
           ")";
}

// errno after a failing call; EIO where the call left nothing usable in it.
int currentError() {
    // errno can still be 0 after a failure, and an error code of 0 would read as success.
    return errno > 0 ? errno : EIO;
}

// A read that fails or finds the file empty counts as not terminating. rfind at position 0 tests
// whether the record begins with "terminating".
bool recordSaysTerminating(int fd) {
    char buffer[InstanceLock::recordReadLimit];
    const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
    if (count <= 0) {
        return false;
    }
    const std::string content =
        velmora::support::decodeUtf8Replacing(std::string_view(buffer, static_cast<std::size_t>(count)));
    return content.rfind("terminating", 0) == 0;
}

}  // namespace

InstanceLock::~InstanceLock() {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
}

std::string InstanceLock::record(State state, long processIdentifier) {
    // For example, running with identifier 42 gives "running 42\n".
    return std::string(state == State::running ? "running" : "terminating") + " " +
           std::to_string(processIdentifier) + "\n";
}

void InstanceLock::writeRecord(State state) {
    const std::string line = record(state, static_cast<long>(::getpid()));
    // Truncating before writing at offset 0 keeps a shorter record from leaving the tail of a
    // longer earlier one.
    if (::ftruncate(descriptor_, 0) != 0) {
        // Ignored: the lock is what counts; the record only helps a newcomer decide whether to wait.
    }
    [[maybe_unused]] ssize_t written = ::pwrite(descriptor_, line.data(), line.size(), 0);
}

InstanceLock::Acquisition InstanceLock::tryAcquire(const velmora::platform::SystemRoot& root,
                                                   std::string_view lockFile) {
    const auto host = root.resolve(lockFile);
    if (!host) {
        throw InstanceLockError(EINVAL, "Der Pfad der Instanzsperre „" + std::string(lockFile) +
                                            "“ ist im System nicht auflösbar.");
    }
    std::error_code directoryError;
    fs::create_directories(host->parent_path(), directoryError);
    if (directoryError) {
        throw InstanceLockError(
            directoryError.value(),
            "Der Ordner der Instanzsperre lässt sich nicht anlegen: " + describe(directoryError.value()));
    }
    const int fd = ::open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode);
    if (fd < 0) {
        const int code = currentError();
        throw InstanceLockError(code, "Die Instanzsperre lässt sich nicht öffnen: " + describe(code));
    }
    // On success the lock object takes over the descriptor, and the record is set to running.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::shared_ptr<InstanceLock> lock(new InstanceLock(fd));
        lock->writeRecord(State::running);
        return Acquired{std::move(lock)};
    }
    // The error is captured before pread and close run, since either could overwrite errno.
    const int code = currentError();
    const bool terminating = recordSaysTerminating(fd);
    ::close(fd);
    // Only EWOULDBLOCK means another copy holds the lock. Any other failure is thrown.
    if (code == EWOULDBLOCK) {
        return Held{terminating};
    }
    throw InstanceLockError(code, "Die Instanzsperre lässt sich nicht setzen: " + describe(code));
}

std::shared_ptr<InstanceLock> InstanceLock::acquire(const velmora::platform::SystemRoot& root,
                                                    std::string_view lockFile, std::chrono::nanoseconds limit,
                                                    const velmora::support::ContinuousClock& clock) {
    const auto deadline = clock.now() + limit;
    for (;;) {
        // Each attempt reopens the file, and errors thrown by tryAcquire end the wait. The
        // deadline is checked after the attempt, so even a zero limit tries once.
        auto attempt = tryAcquire(root, lockFile);
        if (auto* acquired = std::get_if<Acquired>(&attempt)) {
            return acquired->lock;
        }
        if (!(clock.now() < deadline)) {
            return nullptr;
        }
        // Returns nullptr once the deadline passes. Until then it sleeps for retryInterval between
        // attempts.
        clock.sleepUntil(clock.now() + retryInterval);
    }
}

}  // namespace ostrakit
