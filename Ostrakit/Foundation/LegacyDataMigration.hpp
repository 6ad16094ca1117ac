#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SettingsStore.hpp"
#include "Platform/SystemRoot.hpp"
#include "Platform/Workspace.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

// Takes over, once, the data of the product's earlier name: moves its folder "Tessaloure" in Application
// Support as a whole to the place of the current storage directory, and copies the one setting the app
// keeps in the user defaults. The earlier app must not run while its folder moves: it is asked to quit
// and given a short time to do so.
//
// Paths are Mac paths; the "file manager" of the platform is the SystemRoot (attribute queries are
// lstat through the root, the target's parent is created inside it).
struct LegacyDataMigration {
    static constexpr std::string_view legacyBundleIdentifier = "de.quenlid.Tessaloure";
    static constexpr std::string_view legacyFolderName = "Tessaloure";
    static constexpr std::chrono::seconds standardQuitTimeout{15};
    static constexpr std::chrono::milliseconds pollInterval{200};
    static const std::vector<std::string>& migratedKeys();

    struct StorageOutcome {
        enum class Kind { failed, nothingToMigrate, alreadyMigrated, moved, legacyAppRunning };
        Kind kind = Kind::nothingToMigrate;
        // For failed: the error's description.
        std::string message;

        static StorageOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static StorageOutcome of(Kind kind) { return {kind, {}}; }
        friend bool operator==(const StorageOutcome&, const StorageOutcome&) = default;
    };

    // Thrown by a move function; its text is the outcome's message.
    using MoveFunction = std::function<void(const std::string& source, const std::string& destination)>;

    std::shared_ptr<const velmora::platform::SystemRoot> root;
    std::string legacyDirectory;
    std::string currentDirectory;
    // Absent when the earlier suite cannot be opened.
    std::shared_ptr<velmora::platform::SettingsStore> legacyDefaults;
    std::shared_ptr<velmora::platform::SettingsStore> defaults;
    std::function<bool()> isLegacyAppRunning;
    std::function<void()> quitLegacyApp;
    std::chrono::nanoseconds quitTimeout = standardQuitTimeout;
    MoveFunction move;
    std::shared_ptr<const velmora::support::ContinuousClock> clock;

    // The standard functions for those left empty: the earlier app runs when the workspace lists one with
    // its bundle identifier; quitting asks each of them to terminate (results ignored); the move renames
    // inside the root (a std::runtime_error with a German text on failure); the system's continuous clock.
    void fillStandardFunctions(std::shared_ptr<velmora::platform::Workspace> workspace);

    // The production configuration for the root's console user.
    static LegacyDataMigration standard(std::shared_ptr<const velmora::platform::SystemRoot> root,
                                        std::shared_ptr<velmora::platform::Workspace> workspace);

    // Never throws. Blocks for up to the quit time limit (plus one poll) while the earlier app quits.
    StorageOutcome run() const;

    // Renames source to destination inside the root; throws std::runtime_error with a German text.
    static void renameInRoot(const velmora::platform::SystemRoot& root, const std::string& source,
                             const std::string& destination);

  private:
    StorageOutcome takeOverFolder() const;
    std::vector<std::string> takeOverSettings() const;
    velmora::support::Logger logger() const;
};

}  // namespace ostrakit
