#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

#include "Ostrakit/HelperClient/BTMDumpProviding.hpp"
#include "Ostrakit/HelperClient/HelperClientConnection.hpp"
#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "Ostrakit/HelperClient/PrivilegedAutostartControlling.hpp"
#include "Ostrakit/HelperClient/PrivilegedSecurityControlling.hpp"
#include "Ostrakit/HelperClient/ResumeOnce.hpp"
#include "Shared/IdleMonitor.hpp"
#include "Shared/SecurityHardening.hpp"
#include "Shared/VelmoraHelperXPC.hpp"
#include "Support/ContinuousClock.hpp"
#include "Support/Log.hpp"
#include "Support/SerialExecutor.hpp"

namespace ostrakit {

// The app's only road to the privileged helper. It keeps at most one connection to the helper's
// service, sends each of the helper's operations under a time limit, turns the replies into results or
// errors, keeps a cool-down after a failed reachability probe (operations then fail at once without
// contacting the helper) and closes the connection once it has been idle for a while.
//
// Every operation blocks its caller until the reply, the time limit or a stop request, whichever comes
// first; several may be in flight at once from several threads. The state (connection, reachability,
// cool-down) sits behind one mutex that is never held while waiting. Idle closes and invalidation
// notices run on a worker of the client's own and hold the client weakly.
//
// Errors: HelperClientError, support::CancellationError when `stop` was requested before or during the
// call; dumpBTM() reports in BTMSourceError terms. protocolVersion() is probe(): it contacts the helper
// even during a cool-down, and its outcome starts or ends the cool-down just as a probe's does.
class HelperClient final : public PrivilegedAutostartControlling,
                           public PrivilegedSecurityControlling,
                           public BTMDumpProviding,
                           public std::enable_shared_from_this<HelperClient> {
  public:
    using Stopwatch = std::function<std::chrono::nanoseconds()>;
    using ConnectionFactory = std::function<std::shared_ptr<HelperClientConnection>()>;

    // The fields of the client and their values in the app.
    struct Configuration {
        // A new connection that is not resumed yet.
        ConnectionFactory makeConnection;
        std::chrono::nanoseconds callTimeout = std::chrono::seconds(45);
        std::chrono::nanoseconds dumpTimeout = std::chrono::seconds(75);
        // The helper's own budget for the step plus 15 s.
        std::function<std::chrono::nanoseconds(velmora::shared::SecurityHardening)> hardeningTimeout;
        std::chrono::nanoseconds reachabilityTimeout = std::chrono::seconds(5);
        std::chrono::nanoseconds unavailableCooldown = std::chrono::seconds(60);
        // Reads the clock now and returns what yields the time passed since.
        std::function<Stopwatch()> startStopwatch;
        // A monitor of 60 s for the given idle action.
        std::function<std::shared_ptr<velmora::shared::IdleMonitor>(std::function<void()>)> makeIdleMonitor;
        // What the time limits sleep on.
        std::shared_ptr<const velmora::support::ContinuousClock> clock;

        // Everything at the app's values, on `clock` (the system's continuous clock when absent).
        static Configuration standard(
            ConnectionFactory makeConnection,
            std::shared_ptr<const velmora::support::ContinuousClock> clock = nullptr);
    };

    struct Cooldown {
        // The text of the `unavailable` error that started it.
        std::string reason;
        Stopwatch elapsed;
    };

    static std::shared_ptr<HelperClient> make(Configuration configuration);
    // Invalidates the cached connection.
    ~HelperClient() override;
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    // Helper operations.
    std::int64_t protocolVersion() override { return probe(); }
    std::string dumpBTM(std::stop_token stop = {}) override;
    void setEnabled(const std::string& plistPath, bool enabled, std::stop_token stop = {}) override;
    void bootout(const std::string& plistPath, std::stop_token stop = {}) override;
    void bootstrap(const std::string& plistPath, std::stop_token stop = {}) override;
    std::string removePlist(const std::string& path, std::stop_token stop = {}) override;
    std::string restorePlist(const std::string& backupPath, std::stop_token stop = {}) override;
    void harden(velmora::shared::SecurityHardening hardening, std::stop_token stop = {}) override;

    // Reachability check and version query; runs whatever the cool-down says.
    std::int64_t probe(std::stop_token stop = {});
    // Ends a stored cool-down at once (after a new registration, the new daemon may be reachable).
    void endCooldown();
    // Throws `unavailable` with the stored reason during a cool-down; probes a connection that has not
    // been shown reachable yet.
    void ensureAvailable(std::stop_token stop = {});

    // A reply of a value and an error text turned into a result: the text wins, then the value; neither
    // is rejected("Leere Antwort des Helpers").
    static std::variant<std::string, HelperClientError> replyResult(const std::optional<std::string>& value,
                                                                    const std::optional<std::string>& error);

    // For tests and diagnostics.
    std::optional<Cooldown> cooldown() const;
    bool hasConnection() const;
    bool connectionIsReachable() const;

  private:
    explicit HelperClient(Configuration configuration);

    struct ActiveConnection {
        std::shared_ptr<HelperClientConnection> connection;
        std::shared_ptr<velmora::shared::IdleMonitor> monitor;
    };

    ActiveConnection activeConnection();
    void closeIdleConnection(const std::shared_ptr<HelperClientConnection>& connection);
    void connectionInvalidated(const std::shared_ptr<HelperClientConnection>& connection);

    template <class T>
    using Complete = std::function<void(typename ResumeOnce<T>::Outcome)>;
    template <class T>
    using Issue = std::function<void(velmora::shared::VelmoraHelperXPC& proxy, Complete<T> complete)>;

    template <class T>
    T send(std::chrono::nanoseconds timeout, const Issue<T>& issue, std::stop_token stop);
    // An operation whose reply is an error text only.
    void sendExpectingNothing(
        std::chrono::nanoseconds timeout,
        std::function<void(velmora::shared::VelmoraHelperXPC&, velmora::shared::VelmoraHelperXPC::ErrorReply)>
            call,
        std::stop_token stop);
    // An operation whose reply is a value and an error text.
    std::string sendExpectingText(std::chrono::nanoseconds timeout,
                                  std::function<void(velmora::shared::VelmoraHelperXPC&,
                                                     velmora::shared::VelmoraHelperXPC::ResultReply)>
                                      call,
                                  std::stop_token stop);

    const Configuration configuration_;
    const velmora::support::Logger log_;
    // Where invalidation notices and idle closes run; shared with the handlers, which may outlive us.
    const std::shared_ptr<velmora::support::SerialExecutor> tasks_;

    mutable std::mutex mutex_;
    std::shared_ptr<HelperClientConnection> connection_;
    std::shared_ptr<velmora::shared::IdleMonitor> connectionIdleMonitor_;
    bool connectionIsReachable_ = false;
    std::optional<Cooldown> cooldown_;
};

}  // namespace ostrakit
