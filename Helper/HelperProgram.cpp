#include "Helper/HelperProgram.hpp"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <memory>

#include "Helper/HelperListenerDelegate.hpp"
#include "Helper/HelperService.hpp"
#include "Platform/CodeSigning.hpp"
#include "Platform/DirectoryServices.hpp"
#include "Platform/HelperListener.hpp"
#include "Platform/MacPathText.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/AdminMembership.hpp"
#include "Shared/HelperEndpoint.hpp"
#include "Shared/PlistBackupStore.hpp"
#include "Shared/PrivilegedOperationPolicy.hpp"
#include "Shared/ProcessCommandRunner.hpp"
#include "Shared/VelmoraIdentity.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"

namespace velmora::helper {

namespace {

const support::Logger& helperLog() {
    static const support::Logger logger(std::string(shared::VelmoraIdentity::subsystem), "helper");
    return logger;
}

std::chrono::nanoseconds parseSeconds(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) || seconds > 1e9) {
        throw HelperUsageError("Ungültige Leerlaufzeit: " + text);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Runs on the idle monitor's thread with its lock held. exit() would run static destructors, which may
// need that very lock or a thread still at work; the log is flushed by hand and the process ends at once.
// The listener refuses first: the socket stays open until the last thread has ended, and a client that
// connected meanwhile would find a process without an executable, not a helper to start anew.
[[noreturn]] void exitWhenIdle(platform::HelperListener* listener) {
    if (listener != nullptr) {
        listener->refuseNewConnections();
    }
    helperLog().notice("Leerlauf – Helper beendet sich");
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

HelperOptions HelperOptions::parse(const std::vector<std::string>& arguments) {
    HelperOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--system-root" && hasValue) {
            options.systemRoot = arguments[++i];
            if (options.systemRoot.empty() || !options.systemRoot.is_absolute()) {
                throw HelperUsageError("Systemwurzel muss ein absoluter Pfad sein: " + arguments[i]);
            }
        } else if (argument == "--idle-timeout" && hasValue) {
            options.idleTimeout = parseSeconds(arguments[++i]);
        } else {
            throw HelperUsageError(
                "Unbekanntes Argument: " + argument +
                "\nAufruf: velmora-helper [--system-root ORDNER] [--idle-timeout SEKUNDEN]");
        }
    }
    return options;
}

int runHelper(const HelperOptions& options) {
    // Replies to a client that has gone must not end the helper.
    std::signal(SIGPIPE, SIG_IGN);

    auto root = std::make_shared<const platform::SystemRoot>(options.systemRoot);
    // Known once it listens, which is before the idle timer starts.
    auto listening = std::make_shared<std::atomic<platform::HelperListener*>>(nullptr);
    auto idleMonitor = std::make_shared<shared::IdleMonitor>(
        options.idleTimeout, std::make_shared<const support::SystemContinuousClock>(),
        [listening] { exitWhenIdle(listening->load()); });
    auto runner = std::make_shared<const shared::ProcessCommandRunner>(
        root, shared::ProcessCommandRunner::defaultTerminationGracePeriod);
    auto service = std::make_shared<HelperService>(
        runner, shared::PlistBackupStore::makeDefault(root),
        std::string(shared::PrivilegedOperationPolicy::launchDaemonsDirectory), idleMonitor, root);
    auto directory = std::make_shared<const platform::SimulatedDirectoryServices>(root);
    auto delegate = std::make_shared<HelperListenerDelegate>(
        service, [directory](uid_t uid) { return shared::AdminMembership::isMember(*directory, uid); },
        idleMonitor);

    std::unique_ptr<platform::HelperListener> listener;
    try {
        std::optional<int> socket = platform::HelperListener::inheritedSocket();
        if (!socket) {
            const auto socketPath = root->resolve(shared::HelperEndpoint::socketPath());
            if (!socketPath) {
                throw platform::HelperListenerError("Socket-Pfad liegt nicht in der Systemwurzel");
            }
            socket = platform::HelperListener::bindSocket(*socketPath);
        }
        listener = std::make_unique<platform::HelperListener>(*socket,
                                                              std::make_shared<platform::CodeSigning>(root));
        listener->setConnectionCodeSigningRequirement(shared::VelmoraIdentity::clientCodeRequirement());
    } catch (const std::exception& error) {
        helperLog().error("Helper kann nicht lauschen: {}", platform::withMacPaths(*root, error.what()));
        return 1;
    }
    listener->setDelegate(delegate);
    listening->store(listener.get());
    listener->resume();
    idleMonitor->start();

    // From here on the helper only reacts: to connections, to calls and to the idle timer, which ends it.
    for (;;) {
        ::pause();
    }
}

}  // namespace velmora::helper
