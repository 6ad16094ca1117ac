#include "Platform/FinderEvents.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view finderStateFile = "finder.json";
constexpr std::string_view finderEventsFile = "finder-events.jsonl";
constexpr int maxTrashNameAttempts = 10000;

std::string lastComponent(const std::string& macPath) {
    std::string path = macPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SimulatedFinder::SimulatedFinder(std::shared_ptr<const SystemRoot> root, std::string clientBundleIdentifier)
    : root_(std::move(root)), clientBundleIdentifier_(std::move(clientBundleIdentifier)) {}

SimulatedFinder::Settings SimulatedFinder::settings() const {
    Settings settings;
    Json state;
    try {
        state = SimulatorState::read(*root_, finderStateFile);
    } catch (const SimulatorStateError&) {
        return settings;
    }
    if (!state.is_object()) {
        return settings;
    }
    if (state.contains("running") && state["running"].is_boolean()) {
        settings.running = state["running"].get<bool>();
    }
    if (state.contains("deleteFault") && state["deleteFault"].is_object()) {
        const Json& fault = state["deleteFault"];
        if (fault.contains("code") && fault["code"].is_number_integer()) {
            settings.faultCode = fault["code"].get<std::int64_t>();
        }
        if (fault.contains("after") && fault["after"].is_number_unsigned()) {
            settings.faultAfter = fault["after"].get<std::size_t>();
        }
    }
    return settings;
}

std::int32_t SimulatedFinder::permissionStatus() {
    if (!settings().running) {
        return procNotFound;
    }
    std::string home;
    try {
        home = root_->homeDirectory();
    } catch (const SystemRootError&) {
        return wouldRequireUserConsent;
    }
    const auto database = root_->resolve(home + "/Library/Application Support/com.apple.TCC/TCC.db");
    if (!database) {
        return wouldRequireUserConsent;
    }
    try {
        SQLite::Database db(database->string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT auth_value FROM access WHERE service = ? AND client = ? AND "
                                "client_type = 0 AND indirect_object_identifier = ?");
        query.bind(1, "kTCCServiceAppleEvents");
        query.bind(2, clientBundleIdentifier_);
        query.bind(3, std::string(finderBundleIdentifier));
        if (!query.executeStep()) {
            return wouldRequireUserConsent;
        }
        switch (query.getColumn(0).getInt64()) {
            case 2:
                return noErr;
            case 0:
                return notPermitted;
            default:
                return wouldRequireUserConsent;
        }
    } catch (const SQLite::Exception&) {
        return wouldRequireUserConsent;
    }
}

std::string SimulatedFinder::trashName(const std::string& name, int number) {
    if (number <= 1) {
        return name;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return name + " " + std::to_string(number);
    }
    return name.substr(0, dot) + " " + std::to_string(number) + name.substr(dot);
}

std::optional<std::int64_t> SimulatedFinder::moveToTrash(const std::vector<std::string>& macPaths,
                                                         std::chrono::seconds timeout) {
    const Settings current = settings();
    std::optional<std::int64_t> result;
    Json moved = Json::array();

    auto record = [&] {
        Json line;
        line["event"] = "core/delo";
        line["items"] = macPaths;
        line["timeout"] = timeout.count();
        line["trashed"] = moved;
        line["result"] = result ? Json(*result) : Json(nullptr);
        SimulatorState::appendLine(*root_, finderEventsFile, line);
    };

    if (!current.running) {
        result = procNotFound;
        record();
        return result;
    }
    std::optional<fs::path> trash;
    try {
        trash = root_->resolve(root_->homeDirectory() + "/.Trash");
    } catch (const SystemRootError&) {
    }
    if (!trash || (::mkdir(trash->c_str(), 0700) != 0 && errno != EEXIST)) {
        result = ioErr;
        record();
        return result;
    }

    for (std::size_t index = 0; index < macPaths.size(); ++index) {
        if (current.faultCode && index >= current.faultAfter) {
            result = *current.faultCode;
            break;
        }
        const std::string& macPath = macPaths[index];
        const auto source = root_->resolveParent(macPath);
        struct stat status {};
        if (!source || ::lstat(source->c_str(), &status) != 0) {
            result = fileNotFound;
            break;
        }
        const std::string name = lastComponent(macPath);
        bool done = false;
        for (int number = 1; number <= maxTrashNameAttempts && !done; ++number) {
            const fs::path target = *trash / trashName(name, number);
            if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
                done = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!done) {
            result = ioErr;
            break;
        }
        moved.push_back(macPath);
    }
    if (!result && current.faultCode && macPaths.size() <= current.faultAfter) {
        result = *current.faultCode;
    }
    record();
    return result;
}

}  // namespace velmora::platform
