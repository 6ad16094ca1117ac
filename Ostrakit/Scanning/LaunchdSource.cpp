#include "Ostrakit/Scanning/LaunchdSource.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Ostrakit/AppMetadata/AppResolver.hpp"
#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/AppMetadata/SigningInspection.hpp"
#include "Ostrakit/Foundation/FileFingerprint.hpp"
#include "Ostrakit/Foundation/PathComponents.hpp"
#include "Ostrakit/Records/Presence.hpp"
#include "Ostrakit/Records/ProgramScriptReader.hpp"
#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"
#include "Ostrakit/Scanning/LaunchdSourceError.hpp"
#include "Platform/SettledFile.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Shared/CommandRunning.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/ToolText.hpp"
#include "Support/CancellationError.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"
#include "Support/ForEachAtOnce.hpp"
#include "Support/KeptThreads.hpp"
#include "Support/SystemErrorText.hpp"

namespace ostrakit {

namespace {

using velmora::support::FileAccessError;
using velmora::support::PlistValue;

const velmora::support::Logger& logger() {
    static const velmora::support::Logger log = MetadataFiles::logger("launchd");
    return log;
}

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw velmora::support::CancellationError();
    }
}

// Why a file was not read, without the host path the file error carries.
std::string readFailure(const FileAccessError& error) {
    switch (error.kind()) {
        case FileAccessError::Kind::notFound:
            return "Datei existiert nicht mehr";
        case FileAccessError::Kind::notRegularFile:
            return "keine gewöhnliche Datei";
        case FileAccessError::Kind::tooLarge:
            return "Datei ist größer als 1 MiB";
        case FileAccessError::Kind::readFailed:
        case FileAccessError::Kind::writeFailed:
            break;
    }
    return error.errorNumber() != 0
               ? "nicht lesbar: " + velmora::support::systemErrorDescription(error.errorNumber())
               : std::string("nicht lesbar");
}

struct Listing {
    std::filesystem::path host;
    // Names with whether the folder lists them as regular files.
    std::vector<std::pair<std::string, bool>> names;
};

std::optional<Listing> listNames(const velmora::platform::SystemRoot& root, const std::string& folder,
                                 int& errorNumber) {
    const auto host = root.resolve(folder);
    if (!host) {
        errorNumber = ENOENT;
        return std::nullopt;
    }
    DIR* directory = ::opendir(host->c_str());
    if (directory == nullptr) {
        errorNumber = errno;
        return std::nullopt;
    }
    Listing listing{*host, {}};
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        listing.names.emplace_back(entry->d_name, entry->d_type == DT_REG);
    }
    errorNumber = errno;
    ::closedir(directory);
    if (errorNumber != 0) {
        return std::nullopt;
    }
    return listing;
}

}  // namespace

struct LaunchdSource::PlistCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<velmora::platform::FileVersion, LaunchdPlist>> entries;
};

struct LaunchdSource::ScriptLineCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<velmora::platform::FileVersion, std::optional<ShebangLine>>>
        entries;
};

LaunchdSource::LaunchdSource(std::vector<LaunchdDirectory> directories,
                             std::shared_ptr<const velmora::shared::CommandRunning> runner,
                             std::shared_ptr<AppResolving> resolver,
                             std::shared_ptr<const SigningInspecting> inspector,
                             std::shared_ptr<const velmora::platform::SystemRoot> root)
    : plists_(std::make_shared<PlistCache>()),
      scriptLines_(std::make_shared<ScriptLineCache>()),
      directories_(std::move(directories)),
      runner_(std::move(runner)),
      resolver_(std::move(resolver)),
      inspector_(std::move(inspector)),
      root_(std::move(root)) {}

std::vector<LaunchdSource::Entry> LaunchdSource::plistEntries(const LaunchdDirectory& directory) const {
    int errorNumber = 0;
    auto listing = listNames(*root_, directory.path, errorNumber);
    if (!listing) {
        if (errorNumber != ENOENT) {
            logger().error("Verzeichnis {} nicht lesbar: {}", MetadataFiles::displayPath(*root_, directory.path),
                           velmora::support::systemErrorDescription(errorNumber));
        }
        return {};
    }
    auto& names = listing->names;
    std::erase_if(names, [](const auto& name) { return !name.first.ends_with(".plist"); });
    std::sort(names.begin(), names.end());
    std::vector<Entry> entries;
    for (const auto& [name, isRegular] : names) {
        const std::string path = directory.path + "/" + name;
        std::string reason;
        try {
            // A regular file of the resolved folder is where its path leads; every other entry (a link
            // above all) is resolved inside the root. The read opens no link in the last component.
            const auto host = isRegular ? std::optional(listing->host / name) : root_->resolve(path);
            if (!host) {
                throw FileAccessError(FileAccessError::Kind::notFound, "", ENOENT);
            }
            // The version is taken before the read: a change after it moves the file's change time on,
            // so the next scan reads it again.
            struct stat status {};
            const bool versioned = ::stat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                                   velmora::platform::isSettledFile(status);
            const auto version = velmora::platform::FileVersion::of(status);
            if (versioned) {
                std::lock_guard lock(plists_->mutex);
                const auto kept = plists_->entries.find(path);
                if (kept != plists_->entries.end() && kept->second.first == version) {
                    entries.push_back(Entry{directory, path, kept->second.second});
                    continue;
                }
            }
            const std::string bytes = velmora::support::readFile(*host, plistBytesLimit);
            const auto value = PlistValue::parseAnyFormat(bytes);
            if (!value) {
                reason = "keine gültige Property-Liste";
            } else if (auto plist = LaunchdPlist::decode(*value)) {
                if (versioned) {
                    std::lock_guard lock(plists_->mutex);
                    plists_->entries.insert_or_assign(path, std::pair{version, *plist});
                }
                entries.push_back(Entry{directory, path, std::move(*plist)});
                continue;
            } else {
                reason = "kein Label angegeben";
            }
        } catch (const FileAccessError& error) {
            reason = readFailure(error);
        }
        logger().error("Plist {} übersprungen: {}", MetadataFiles::displayPath(*root_, path), reason);
    }
    // What the folder no longer lists leaves the cache, so a long-running app keeps only what is there.
    const std::string prefix = directory.path + "/";
    std::lock_guard lock(plists_->mutex);
    std::erase_if(plists_->entries, [&](const auto& kept) {
        const std::string& key = kept.first;
        if (!key.starts_with(prefix) || key.find('/', prefix.size()) != std::string::npos) {
            return false;
        }
        const std::string_view name = std::string_view(key).substr(prefix.size());
        const auto found = std::lower_bound(
            names.begin(), names.end(), name,
            [](const auto& listed, std::string_view wanted) { return listed.first < wanted; });
        return found == names.end() || found->first != name;
    });
    return entries;
}

LaunchdSource::DomainState LaunchdSource::domainState(const std::string& domain, std::stop_token stop) const {
    const auto run = [&](const char* verb) {
        const std::vector<std::string> arguments{verb, domain};
        auto result = runner_->run(std::string(LaunchdServiceProbe::launchctl), arguments, stop);
        if (result.exitCode != 0) {
            throw LaunchdSourceError::launchctlFailed(
                domain, arguments, result.exitCode,
                std::string(velmora::shared::ToolText::trimWhitespace(result.standardError)));
        }
        return std::pair{arguments, std::move(result.standardOutput)};
    };
    const auto formatError = [&](const std::vector<std::string>& arguments) {
        return LaunchdSourceError::launchctlFailed(domain, arguments, 0, "unerwartetes Ausgabeformat");
    };
    DomainState state;
    const auto [disabledArguments, disabledOutput] = run("print-disabled");
    auto disabled = LaunchdServiceProbe::disabledServices(disabledOutput);
    if (!disabled) {
        throw formatError(disabledArguments);
    }
    const auto [printArguments, printOutput] = run("print");
    auto loaded = LaunchdServiceProbe::loadedServices(printOutput);
    if (!loaded) {
        throw formatError(printArguments);
    }
    state.disabledOverrides = std::move(*disabled);
    state.loaded = std::move(*loaded);
    return state;
}

std::optional<LaunchdSource::OwnerKey> LaunchdSource::ownerKey(const LaunchdPlist& plist) {
    // A text with a NUL byte names nothing a lookup could find: it would look up a shorter text.
    const auto usable = [](const std::string& text) { return text.find('\0') == std::string::npos; };
    if (!plist.associatedBundleIdentifiers.empty()) {
        const std::string& identifier = plist.associatedBundleIdentifiers.front();
        return usable(identifier) ? std::optional(OwnerKey{true, identifier}) : std::nullopt;
    }
    const auto program = plist.programPath();
    if (!program || !usable(*program)) {
        return std::nullopt;
    }
    const std::size_t match = program->find(".app/");
    if (match == std::string::npos) {
        return std::nullopt;
    }
    return OwnerKey{false, program->substr(0, match) + ".app"};
}

InventoryContribution LaunchdSource::collect(std::stop_token stop) const {
    // Each domain's launchctl runs take the same time whatever the other domains hold, and as long as
    // the plists take to read: they run side by side with each other and with the reading. A domain is
    // asked when one of its folders lists a plist (and, should a folder have gained one since, when the
    // read finds it); a failure surfaces where the domain is first needed, as if it had been asked there.
    struct DomainRun {
        explicit DomainRun(std::string name) : domain(std::move(name)) {}
        std::string domain;
        std::optional<DomainState> state;
        std::exception_ptr failure;
        // Counted down once state or failure is set.
        std::latch answered{1};
    };
    throwIfStopped(stop);
    std::vector<std::unique_ptr<DomainRun>> runs;
    velmora::support::KeptThreadJobs domainJobs;  // after `runs`: waited for before the runs go
    const auto ask = [&](const std::string& domain) {
        if (std::ranges::any_of(runs, [&](const auto& run) { return run->domain == domain; })) {
            return;
        }
        DomainRun* run = runs.emplace_back(std::make_unique<DomainRun>(domain)).get();
        domainJobs.run([this, run, &stop] {
            try {
                run->state = domainState(run->domain, stop);
            } catch (...) {
                run->failure = std::current_exception();
            }
            run->answered.count_down();
        });
    };
    for (const LaunchdDirectory& directory : directories_) {
        int errorNumber = 0;
        const auto listing = listNames(*root_, directory.path, errorNumber);
        if (listing && std::ranges::any_of(listing->names,
                                           [](const auto& name) { return name.first.ends_with(".plist"); })) {
            ask(directory.launchctlDomain);
        }
    }

    std::vector<Entry> entries;
    for (const LaunchdDirectory& directory : directories_) {
        throwIfStopped(stop);
        auto found = plistEntries(directory);
        entries.insert(entries.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::map<std::string, int> targets;
    for (const Entry& entry : entries) {
        ++targets[entry.directory.launchctlDomain + "/" + entry.plist.label];
        ask(entry.directory.launchctlDomain);
    }
    // Most of making an item is waiting for its program's signature inspection on a guard's thread, and
    // none of that waits for launchctl: the programs are looked at while it runs, a few at once, as the
    // resolver resolves a few clients at once. A failure counts where its item is made.
    std::vector<std::optional<AutostartItem>> programs(entries.size());
    std::vector<std::exception_ptr> programFailures(entries.size());
    velmora::support::forEachAtOnce(entries.size(), AppResolver::maximumInFlight(), [&](std::size_t index) {
        if (stop.stop_requested()) {
            return;
        }
        try {
            programs[index] = programPart(entries[index]);
        } catch (...) {
            programFailures[index] = std::current_exception();
        }
    });
    forgetScriptLinesBut(entries);
    // The owners of the entries before the first one whose domain failed (the source ends there), each
    // key once and in entry order, answered by the resolver a batch at a time: it may work on a few at
    // once. A batch reaches as far as the domains that have answered, so the owners of a domain that
    // answered first are resolved while the other one is still being asked.
    const auto runOf = [&](const Entry& entry) -> DomainRun& {
        return **std::ranges::find_if(
            runs, [&](const auto& run) { return run->domain == entry.directory.launchctlDomain; });
    };
    std::map<OwnerKey, AppIdentity> owners;
    {
        std::set<OwnerKey> seen;
        std::size_t next = 0;
        bool ended = false;
        while (next < entries.size() && !ended) {
            runOf(entries[next]).answered.wait();
            std::size_t end = next;
            for (; end < entries.size(); ++end) {
                DomainRun& run = runOf(entries[end]);
                if (!run.answered.try_wait()) {
                    break;
                }
                if (run.failure) {
                    ended = true;
                    break;
                }
            }
            std::vector<OwnerKey> keys;
            std::vector<AppResolving::Client> clients;
            for (; next < end; ++next) {
                if (auto key = ownerKey(entries[next].plist); key && seen.insert(*key).second) {
                    clients.push_back({key->isBundleID, key->text});
                    keys.push_back(std::move(*key));
                }
            }
            if (clients.empty()) {
                continue;
            }
            throwIfStopped(stop);
            std::vector<AppIdentity> identities = resolver_->resolveEach(clients);
            for (std::size_t index = 0; index < keys.size(); ++index) {
                owners.emplace(std::move(keys[index]), std::move(identities[index]));
            }
        }
    }
    domainJobs.wait();
    std::vector<std::string> domains;
    std::vector<std::optional<DomainState>> asked;
    std::vector<std::exception_ptr> failures;
    for (auto& run : runs) {
        domains.push_back(std::move(run->domain));
        asked.push_back(std::move(run->state));
        failures.push_back(run->failure);
    }
    // std::map: its values stay where they are while the items are made from them.
    std::map<std::string, DomainState> states;
    struct Prepared {
        const Entry* entry;
        const DomainState* state;
        std::optional<bool> loaded;
        std::optional<AppIdentity> owner;
        std::size_t index;
    };
    std::vector<Prepared> prepared;
    prepared.reserve(entries.size());
    for (const Entry& entry : entries) {
        throwIfStopped(stop);
        const std::string& domain = entry.directory.launchctlDomain;
        auto state = states.find(domain);
        if (state == states.end()) {
            const auto index = static_cast<std::size_t>(std::find(domains.begin(), domains.end(), domain) - domains.begin());
            if (failures[index]) {
                std::rethrow_exception(failures[index]);
            }
            state = states.emplace(domain, std::move(*asked[index])).first;
        }
        std::optional<AppIdentity> owner;
        if (const auto key = ownerKey(entry.plist)) {
            owner = owners.at(*key);
        }
        const bool shared = targets[domain + "/" + entry.plist.label] > 1;
        prepared.push_back({&entry, &state->second, loadedState(entry, state->second, shared, stop),
                            std::move(owner), static_cast<std::size_t>(&entry - entries.data())});
    }
    throwIfStopped(stop);
    std::vector<std::optional<AutostartItem>> items(prepared.size());
    std::vector<std::exception_ptr> itemFailures(prepared.size());
    for (std::size_t index = 0; index < prepared.size(); ++index) {
        Prepared& item = prepared[index];
        if (programFailures[item.index]) {
            itemFailures[index] = programFailures[item.index];
            continue;
        }
        try {
            items[index] = makeItem(*item.entry, *item.state, item.loaded, std::move(item.owner),
                                    std::move(*programs[item.index]));
        } catch (...) {
            itemFailures[index] = std::current_exception();
        }
    }
    InventoryContribution contribution;
    contribution.autostartItems.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (itemFailures[index]) {
            std::rethrow_exception(itemFailures[index]);
        }
        contribution.autostartItems.push_back(std::move(*items[index]));
    }
    return contribution;
}

std::optional<bool> LaunchdSource::loadedState(const Entry& entry, const DomainState& state, bool labelIsShared,
                                               std::stop_token stop) const {
    const std::string& label = entry.plist.label;
    if (!state.loaded.contains(label)) {
        return false;
    }
    if (!labelIsShared && !velmora::shared::AppleIdentifier::isApple(label)) {
        return true;
    }
    try {
        const LaunchdServiceProbe probe(runner_, root_);
        return probe.isLoaded(label, entry.directory.launchctlDomain, entry.path, stop).value_or(false);
    } catch (const velmora::support::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        logger().error("Ladezustand von {} unbekannt: {}", MetadataFiles::displayPath(*root_, entry.path),
                       velmora::shared::displayMessage(error));
        return std::nullopt;
    }
}

AutostartItem LaunchdSource::programPart(const Entry& entry) const {
    const LaunchdPlist& plist = entry.plist;
    AutostartItem item;
    item.program = plist.programPath();
    if (!item.program || !item.program->starts_with('/')) {
        item.programPresence = Presence::unknown;
        return item;
    }
    const std::string& program = *item.program;
    const ProgramScriptReader scripts(
        *root_, [this](const std::string& path) { return inspector_->signingInfo(path); });
    // A program reached with no link on the way, the last component included, is there, is its own
    // resolved path, and its status is the fingerprint its signature is kept under: one open answers
    // all three and gives the script's first bytes where they are not kept. A name ending in ".app" is
    // fingerprinted as a bundle and takes the usual way, as does a program this process may not read.
    if (pathExtension(program) != "app") {
        const velmora::support::FileDescriptor fd(
            root_->openLinkFree(program, "", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        struct stat status {};
        if (fd.valid() && ::fstat(fd.get(), &status) == 0) {
            item.programPresence = Presence::present;
            item.programSigning =
                inspector_->inspectLinkFree(program, FileFingerprint::ofStatus(status)).signingInfo();
            item.programScript = scripts.script(scriptLine(program, fd.get(), status), plist.overridesPath);
            return item;
        }
    }
    item.programPresence = checkPresence(*root_, program);
    if (item.programPresence == Presence::present) {
        item.programSigning = inspector_->signingInfo(program);
        item.programScript = scripts.read(program, plist.overridesPath);
    }
    return item;
}

void LaunchdSource::forgetScriptLinesBut(const std::vector<Entry>& entries) const {
    std::unordered_set<std::string> named;
    for (const Entry& entry : entries) {
        if (auto program = entry.plist.programPath()) {
            named.insert(std::move(*program));
        }
    }
    std::lock_guard lock(scriptLines_->mutex);
    std::erase_if(scriptLines_->entries, [&](const auto& kept) { return !named.contains(kept.first); });
}

std::optional<ShebangLine> LaunchdSource::scriptLine(const std::string& program, int fd,
                                                     const struct stat& status) const {
    // Only a regular file has a "#!" line to read.
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const auto version = velmora::platform::FileVersion::of(status);
    {
        std::lock_guard lock(scriptLines_->mutex);
        const auto kept = scriptLines_->entries.find(program);
        if (kept != scriptLines_->entries.end() && kept->second.first == version) {
            return kept->second.second;
        }
    }
    // The version was taken before the read: a change after it moves the change time on, so the next
    // scan reads the line again.
    auto line = ProgramScriptReader::lineOf(fd, status);
    if (velmora::platform::isSettledFile(status)) {
        std::lock_guard lock(scriptLines_->mutex);
        scriptLines_->entries.insert_or_assign(program, std::pair{version, line});
    }
    return line;
}

AutostartItem LaunchdSource::makeItem(const Entry& entry, const DomainState& state,
                                      std::optional<bool> isLoaded, std::optional<AppIdentity> owner,
                                      AutostartItem item) const {
    const LaunchdPlist& plist = entry.plist;
    item.kind = entry.directory.kind;
    item.domain = entry.directory.domain;
    item.label = plist.label;
    const auto override = state.disabledOverrides.find(plist.label);
    const bool disabled = override != state.disabledOverrides.end() ? override->second : plist.disabled;
    item.isEnabled = !disabled;
    item.sessionTypes = plist.sessionTypes;
    item.launchesInterpreter = plist.launchesInterpreter();
    item.isLoaded = isLoaded;
    item.plistPath = entry.path;
    item.owner = std::move(owner);
    item.source = id();
    return item;
}

}  // namespace ostrakit
