#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SystemRoot.hpp"

namespace SQLite {
class Database;
class Transaction;
}  // namespace SQLite

namespace velmora::platform {

// The Apple events this app sends the Finder, and the automation permission they need.
//   AEDeterminePermissionToAutomateTarget(finder, 'core', 'delo', askUserIfNeeded) → permissionStatus()
//   AESendMessage of 'core'/'delo' with the files as direct object, reply 'errn' → moveToTrash()
class FinderEvents {
  public:
    static constexpr std::string_view finderBundleIdentifier = "com.apple.finder";
    // Status and error codes as the Apple event manager reports them.
    static constexpr std::int32_t noErr = 0;
    static constexpr std::int32_t userCanceled = -128;
    static constexpr std::int32_t procNotFound = -600;
    static constexpr std::int32_t timeout = -1712;
    static constexpr std::int32_t notPermitted = -1743;
    static constexpr std::int32_t wouldRequireUserConsent = -1744;
    static constexpr std::int32_t ioErr = -36;
    static constexpr std::int32_t fileNotFound = -43;

    virtual ~FinderEvents() = default;

    virtual std::int32_t permissionStatus() = 0;
    // Moves the items (Mac paths) to the Trash in one event. The error code of the send or of the
    // Finder's reply, or none when the Finder reported success.
    virtual std::optional<std::int64_t> moveToTrash(const std::vector<std::string>& macPaths,
                                                    std::chrono::seconds timeout) = 0;
};

// The simulated Finder:
// - the permission is the user TCC database's Apple-events row of this app (client_type 0) for the
//   target "com.apple.finder": allowed 0, denied -1743; any other value or an unreadable database -1744;
//   -600 when the Finder does not run. Without a row the system asks the person, as askUserIfNeeded
//   lets it: the answer is the Mac's consent setting (MacScreen); allow and deny are stored as the
//   Mac stores them (auth_reason user consent) and answer 0 and -1743 from then on, a prompt left
//   unanswered stores nothing and answers -1744.
// - the delete moves each item, in order, into the console user's ~/.Trash, renaming on a clash the way
//   the Finder does ("Bericht.txt" → "Bericht 2.txt", "Foo.app" → "Foo 2.app"). A missing item stops
//   the event with -43, another failure with -36; items moved before stay in the Trash.
// - .simulator/finder.json says whether the Finder runs and injects an error code after some of the
//   items; every event is recorded in .simulator/finder-events.jsonl (docs/simulated-mac.md).
class SimulatedFinder final : public FinderEvents {
  public:
    SimulatedFinder(std::shared_ptr<const SystemRoot> root, std::string clientBundleIdentifier);

    std::int32_t permissionStatus() override;
    std::optional<std::int64_t> moveToTrash(const std::vector<std::string>& macPaths,
                                            std::chrono::seconds timeout) override;

    // "Name 2.ext" for the second item of a name, the extension being what follows the last "." that is
    // neither the first nor the last character.
    static std::string trashName(const std::string& name, int number);

  private:
    struct Settings {
        bool running = true;
        std::optional<std::int64_t> faultCode;
        std::size_t faultAfter = 0;
    };
    Settings settings() const;
    // The prompt, inside the write transaction in which no decision was found.
    std::int32_t ask(SQLite::Database& db, SQLite::Transaction& transaction);

    std::shared_ptr<const SystemRoot> root_;
    std::string clientBundleIdentifier_;
};

}  // namespace velmora::platform
