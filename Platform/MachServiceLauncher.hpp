#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/HelperConnection.hpp"
#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// launchd's side of connecting to a daemon's Mach service: whoever connects reaches the daemon, which
// is started on demand when it does not run.
//
// A service is a Unix socket at a Mac path in the root. When nothing listens there and a daemon
// registered with the service manager offers the service and is approved ("enabled"), its program is
// started from the bundle, detached, with the socket bound at the path handed over as descriptor 3
// (LISTEN_FDS=1, LISTEN_PID), "--system-root <root>" and, when the simulator sets one, "--idle-timeout
// <seconds>"; its output goes to .simulator/daemons.log. The daemon's process calls listen() itself,
// before its exec, so that clients see the daemon (not the launcher) as the socket's peer; connect()
// returns only after that exec, and the connection is queued at once. A daemon that is not registered
// or still awaits approval is never started. Concurrent connectors start it once (the start is serialised by
// a lock file beside services.json).
class MachServiceLauncher {
  public:
    explicit MachServiceLauncher(std::shared_ptr<const SystemRoot> root);

    // Throws HelperConnectionError with a short German reason ("Dienst … ist nicht registriert", "…
    // wartet auf Genehmigung", "… ließ sich nicht starten: …").
    std::unique_ptr<HelperConnection> connect(const std::string& machServiceName,
                                              const std::string& socketMacPath) const;

  private:
    // Starts the daemon with the bound socket; returns its pid once it runs the program. Throws
    // HelperConnectionError.
    pid_t start(const std::filesystem::path& program, int boundSocket) const;

    std::shared_ptr<const SystemRoot> root_;
};

}  // namespace velmora::platform
