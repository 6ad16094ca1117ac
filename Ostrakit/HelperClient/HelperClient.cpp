/*
 * Carries each helper operation as one blocking request over a cached connection.
 * activeConnection() creates the connection on demand and routes its invalidation and idle notices
 * through the serial worker. send() marks an idle-monitor activity, then lets the helper's reply,
 * a timer thread and the caller's stop token all report to one ResumeOnce guard, whose installed
 * handler fills the promise the caller waits on. Unavailable failures drop the connection, and
 * probe() turns them into a cool-down that ensureAvailable() checks before every operation except
 * protocolVersion(). The public operations differ only in timeout, reply shape and the proxy
 * method they issue.
 */
#include "Ostrakit/HelperClient/HelperClient.hpp"

#include <future>
#include <thread>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/HelperClient/BTMSourceError.hpp"
#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Shared/HelperXPC.hpp"
#include "Support/CancellationError.hpp"

namespace ostrakit {

using velmora::shared::SecurityHardening;
using velmora::shared::VelmoraHelperXPC;
using velmora::support::CancellationError;
using velmora::support::ContinuousClock;

namespace {

// Failures travel as exception_ptr because the timer, the stop callback and the reply handlers all
// hand them to the guard in that form.
std::exception_ptr unavailableError(std::string reason) {
    return std::make_exception_ptr(HelperClientError::unavailable(std::move(reason)));
}

std::exception_ptr rejectedError(std::string text) {
    return std::make_exception_ptr(HelperClientError::rejected(std::move(text)));
}

}  // namespace

// Fills the callable fields on one clock, the system continuous clock when none is given; the
// timeouts keep their member defaults.
HelperClient::Configuration HelperClient::Configuration::standard(
    ConnectionFactory makeConnection, std::shared_ptr<const ContinuousClock> clock) {
    if (!clock) {
        clock = std::make_shared<const velmora::support::SystemContinuousClock>();
    }
    Configuration configuration;
    configuration.makeConnection = std::move(makeConnection);
    // Example: a step whose own budget is 30 s gets a 45 s limit here.
    configuration.hardeningTimeout = [](SecurityHardening hardening) {
        return velmora::shared::SecurityHardeningSteps::timeout(hardening) + std::chrono::seconds(15);
    };
    // Each call reads the start time once; the returned closure gives now minus that start, so a
    // Cooldown's elapsed grows as the clock advances.
    configuration.startStopwatch = [clock]() -> Stopwatch {
        const auto start = clock->now();
        return [clock, start] { return clock->now() - start; };
    };
    configuration.makeIdleMonitor = [clock](std::function<void()> onIdle) {
        return std::make_shared<velmora::shared::IdleMonitor>(std::chrono::seconds(60), clock,
                                                              std::move(onIdle));
    };
    // Moved only after the lambdas above copied it; moving it earlier would leave them holding an
    // empty pointer.
    configuration.clock = std::move(clock);
    return configuration;
}

// The constructor is private, so make_shared cannot reach it; the client must be owned by a
// shared_ptr for weak_from_this() in activeConnection() to yield a usable pointer.
std::shared_ptr<HelperClient> HelperClient::make(Configuration configuration) {
    return std::shared_ptr<HelperClient>(new HelperClient(std::move(configuration)));
}

HelperClient::HelperClient(Configuration configuration)
    : configuration_(std::move(configuration)),
      log_(Ostrakit::subsystem(), "helper-client"),
      tasks_(std::make_shared<velmora::support::SerialExecutor>()) {}

// Takes the connection and monitor out under the lock and invalidates outside it; the monitor is
// released when its local ends, also after the lock. Work posted by the invalidation handler then
// finds the weak client expired and does nothing.
HelperClient::~HelperClient() {
    std::shared_ptr<HelperClientConnection> connection;
    std::shared_ptr<velmora::shared::IdleMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
        monitor = std::move(connectionIdleMonitor_);
    }
    if (connection) {
        connection->invalidate();
    }
}

// MARK: Connection

HelperClient::ActiveConnection HelperClient::activeConnection() {
    // The whole setup runs under the lock, so concurrent first callers share one new connection
    // instead of each making their own.
    std::lock_guard lock(mutex_);
    // Reused only while both are set; connectionInvalidated() clears them together.
    if (connection_ && connectionIdleMonitor_) {
        return {connection_, connectionIdleMonitor_};
    }
    auto connection = configuration_.makeConnection();
    // A new connection counts as unreachable until a send() on it succeeds, which makes
    // ensureAvailable() probe it first.
    connectionIsReachable_ = false;
    connection->setRemoteObjectInterface(velmora::shared::HelperXPC::makeInterface());
    // Weak on both sides: the handler lives in the connection, and a client that is gone has nothing to
    // forget. The work runs on our worker, never inside the connection's own thread.
    std::weak_ptr<HelperClient> weakClient = weak_from_this();
    std::weak_ptr<HelperClientConnection> weakConnection = connection;
    connection->setInvalidationHandler([weakClient, weakConnection, tasks = tasks_] {
        tasks->post([weakClient, weakConnection] {
            auto client = weakClient.lock();
            auto invalidated = weakConnection.lock();
            if (client && invalidated) {
                client->connectionInvalidated(invalidated);
            }
        });
    });
    // Resumed only after the interface and invalidation handler are set, since the factory hands
    // it over not yet resumed.
    connection->resume();
    // The idle action runs with the monitor's lock held and must not come back into it: it only posts.
    auto monitor = configuration_.makeIdleMonitor([weakClient, weakConnection, tasks = tasks_] {
        tasks->post([weakClient, weakConnection] {
            auto client = weakClient.lock();
            auto idle = weakConnection.lock();
            if (client && idle) {
                client->closeIdleConnection(idle);
            }
        });
    });
    connection_ = connection;
    connectionIdleMonitor_ = monitor;
    return {std::move(connection), std::move(monitor)};
}

// Skips the close when the monitor is gone or an activity began after the idle notice was posted;
// connectionInvalidated() then also ignores a notice meant for an older connection.
void HelperClient::closeIdleConnection(const std::shared_ptr<HelperClientConnection>& connection) {
    {
        std::lock_guard lock(mutex_);
        if (!connectionIdleMonitor_ || connectionIdleMonitor_->activeCount() != 0) {
            return;
        }
    }
    log_.info("Helper-Verbindung nach Leerlauf geschlossen");
    connectionInvalidated(connection);
}

// Acts only on the current connection, so late notices about a replaced one change nothing;
// invalidate() runs unlocked, and the moved-out monitor is released after the lock.
void HelperClient::connectionInvalidated(const std::shared_ptr<HelperClientConnection>& connection) {
    std::shared_ptr<velmora::shared::IdleMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        if (connection_ != connection) {
            return;
        }
        connection_.reset();
        monitor = std::move(connectionIdleMonitor_);
        // The next connection must prove reachable again before operations skip the probe.
        connectionIsReachable_ = false;
    }
    connection->invalidate();
}

// MARK: One call

template <class T>
T HelperClient::send(std::chrono::nanoseconds timeout, const Issue<T>& issue, std::stop_token stop) {
    using Outcome = typename ResumeOnce<T>::Outcome;
    // Holding these shared pointers keeps this connection and monitor alive for the whole call,
    // even if the client drops them meanwhile.
    auto [connection, monitor] = activeConnection();
    // Counts as activity, so the idle monitor does not close the connection while this call waits;
    // it is ended on both exit paths below.
    auto activity = monitor->beginActivity();
    auto guard = std::make_shared<ResumeOnce<T>>();

    // The deadline is fixed before the timer thread starts, so a test clock advanced meanwhile counts.
    const auto clock = configuration_.clock;
    const auto deadline = clock->now() + timeout;
    // The jthread passes its own stop token, so request_stop() below cuts the sleep short once the
    // outcome came first; only when sleepUntil returns true does the timer report a timeout.
    std::jthread timeLimit([guard, clock, deadline, timeout](std::stop_token cancelled) {
        if (clock->sleepUntil(deadline, cancelled)) {
            guard->resumeThrowing(
                unavailableError("Zeitüberschreitung nach " + velmora::shared::formattedSeconds(timeout)));
        }
    });

    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    // If stop was already requested, std::stop_callback runs the lambda at once, inside emplace;
    // the optional lets the callback be unregistered explicitly after the wait.
    std::optional<std::stop_callback<std::function<void()>>> cancellation;
    cancellation.emplace(stop, std::function<void()>([guard] {
                             guard->resumeThrowing(std::make_exception_ptr(CancellationError()));
                         }));
    // Only when the handler is installed is a proxy fetched and the request issued.
    if (guard->install([promise](Outcome outcome) { promise->set_value(std::move(outcome)); })) {
        // Errors the connection reports for this proxy come back as unavailable, which also drops
        // the connection below.
        auto proxy = connection->remoteObjectProxy([guard](const std::string& description) {
            guard->resumeThrowing(unavailableError(description));
        });
        if (!proxy) {
            guard->resumeThrowing(unavailableError("Unerwarteter Proxy-Typ"));
        } else {
            // The reply reaches the same guard as the timer and the stop callback.
            issue(*proxy, [guard](Outcome outcome) { guard->resume(std::move(outcome)); });
        }
    }
    // Waits without holding mutex_, so other calls and notices proceed meanwhile.
    Outcome outcome = future.get();
    // Unregistered first, so a later stop request no longer touches the guard;
    // std::stop_callback's destructor waits if the callback is running on another thread.
    cancellation.reset();
    timeLimit.request_stop();
    timeLimit.join();

    // Index 0 holds the value, index 1 the exception_ptr.
    if (outcome.index() == 0) {
        {
            std::lock_guard lock(mutex_);
            // Only the connection that answered is marked reachable, not one created since.
            if (connection_ == connection) {
                connectionIsReachable_ = true;
            }
        }
        activity->end();
        return std::move(std::get<0>(outcome));
    }
    std::exception_ptr error = std::get<1>(outcome);
    // Rethrown here only to inspect the type: unavailable failures drop the connection, while
    // other failures keep it.
    try {
        std::rethrow_exception(error);
    } catch (const HelperClientError& failure) {
        if (failure.kind() == HelperClientError::Kind::unavailable) {
            log_.error("Helper-Verbindung gescheitert: {}", failure.detail());
            connectionInvalidated(connection);
        }
    } catch (...) {
    }
    activity->end();
    // The original error reaches the caller in every failure case.
    std::rethrow_exception(error);
}

void HelperClient::sendExpectingNothing(
    std::chrono::nanoseconds timeout,
    std::function<void(VelmoraHelperXPC&, VelmoraHelperXPC::ErrorReply)> call, std::stop_token stop) {
    // An error text becomes rejected; no text means success.
    send<std::monostate>(
        timeout,
        [call](VelmoraHelperXPC& proxy, Complete<std::monostate> complete) {
            call(proxy, [complete](std::optional<std::string> error) {
                if (error) {
                    complete(rejectedError(std::move(*error)));
                } else {
                    complete(std::monostate{});
                }
            });
        },
        std::move(stop));
}

std::string HelperClient::sendExpectingText(
    std::chrono::nanoseconds timeout,
    std::function<void(VelmoraHelperXPC&, VelmoraHelperXPC::ResultReply)> call, std::stop_token stop) {
    // Both value and error text are optional; replyResult() decides which one the caller gets.
    return send<std::string>(
        timeout,
        [call](VelmoraHelperXPC& proxy, Complete<std::string> complete) {
            call(proxy, [complete](std::optional<std::string> value, std::optional<std::string> error) {
                auto result = replyResult(value, error);
                if (auto* text = std::get_if<std::string>(&result)) {
                    complete(std::move(*text));
                } else {
                    complete(std::make_exception_ptr(std::get<HelperClientError>(result)));
                }
            });
        },
        std::move(stop));
}

// Example: value "a" with error "b" gives rejected("b"); value "a" alone gives "a"; neither gives
// the empty-reply rejection.
std::variant<std::string, HelperClientError> HelperClient::replyResult(
    const std::optional<std::string>& value, const std::optional<std::string>& error) {
    if (error) {
        return HelperClientError::rejected(*error);
    }
    if (value) {
        return *value;
    }
    return HelperClientError::rejected("Leere Antwort des Helpers");
}

// MARK: Cool-down and reachability

std::int64_t HelperClient::probe(std::stop_token stop) {
    try {
        // Sent directly, without ensureAvailable(), so the helper is contacted even during a
        // cool-down.
        const std::int64_t version = send<std::int64_t>(
            configuration_.reachabilityTimeout,
            [](VelmoraHelperXPC& proxy, Complete<std::int64_t> complete) {
                proxy.protocolVersion([complete](std::int64_t version) { complete(version); });
            },
            std::move(stop));
        // Logs only when a cool-down was actually cleared.
        bool ended = false;
        {
            std::lock_guard lock(mutex_);
            ended = cooldown_.has_value();
            cooldown_.reset();
        }
        if (ended) {
            log_.info("Helper wieder erreichbar");
        }
        return version;
    } catch (const HelperClientError& error) {
        // Only unavailable starts a cool-down; other errors are rethrown unchanged without one.
        if (error.kind() == HelperClientError::Kind::unavailable) {
            {
                std::lock_guard lock(mutex_);
                // The stopwatch starts now; ensureAvailable() compares its reading with
                // unavailableCooldown.
                cooldown_ = Cooldown{error.detail(), configuration_.startStopwatch()};
            }
            log_.error("Helper nicht erreichbar, nächster Versuch frühestens in {}",
                       velmora::shared::formattedSeconds(configuration_.unavailableCooldown));
        }
        throw;
    }
}

// Clears the cool-down the same way a successful probe does, but without contacting the helper.
void HelperClient::endCooldown() {
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        ended = cooldown_.has_value();
        cooldown_.reset();
    }
    if (ended) {
        log_.info("Abklingzeit nach erneuter Registrierung beendet");
    }
}

// Example with the 60 s cool-down: 20 s after a failed probe it throws the stored reason at once
// without contacting the helper; after 61 s it clears the cool-down and goes on.
void HelperClient::ensureAvailable(std::stop_token stop) {
    bool needsProbe = false;
    {
        std::lock_guard lock(mutex_);
        if (cooldown_) {
            if (cooldown_->elapsed() < configuration_.unavailableCooldown) {
                throw HelperClientError::unavailable(cooldown_->reason);
            }
            cooldown_.reset();
        }
        // Decided under the lock, but the probe runs after the lock is released, since probing
        // waits on the helper.
        needsProbe = !connection_ || !connectionIsReachable_;
    }
    if (needsProbe) {
        // A failing probe throws from here and starts a new cool-down.
        probe(std::move(stop));
    }
}

std::optional<HelperClient::Cooldown> HelperClient::cooldown() const {
    std::lock_guard lock(mutex_);
    return cooldown_;
}

bool HelperClient::hasConnection() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

bool HelperClient::connectionIsReachable() const {
    std::lock_guard lock(mutex_);
    return connectionIsReachable_;
}

// MARK: Operations

namespace {

// Checked first, so a caller that is already stopped triggers no probe and no connection.
void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

}  // namespace

// Cancellation passes through unchanged; HelperClientError becomes BTMSourceError, unavailable as
// helperUnavailable and any other kind as dumpFailed with its detail.
std::string HelperClient::dumpBTM(std::stop_token stop) {
    throwIfCancelled(stop);
    try {
        // Inside the try, so an unavailable error from the cool-down or the probe is mapped as
        // well.
        ensureAvailable(stop);
        return sendExpectingText(
            configuration_.dumpTimeout,
            [](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ResultReply reply) {
                proxy.dumpBTM(std::move(reply));
            },
            stop);
    } catch (const HelperClientError& error) {
        if (error.kind() == HelperClientError::Kind::unavailable) {
            throw BTMSourceError::helperUnavailable();
        }
        throw BTMSourceError::dumpFailed(error.detail());
    }
}

// Checks cancellation, then availability, then sends under callTimeout; the helper's error text,
// if any, is thrown as rejected.
void HelperClient::setEnabled(const std::string& plistPath, bool enabled, std::stop_token stop) {
    throwIfCancelled(stop);
    ensureAvailable(stop);
    sendExpectingNothing(
        configuration_.callTimeout,
        [plistPath, enabled](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ErrorReply reply) {
            proxy.setEnabled(plistPath, enabled, std::move(reply));
        },
        stop);
}

// Same sequence as setEnabled(), with only the path sent.
void HelperClient::bootout(const std::string& plistPath, std::stop_token stop) {
    throwIfCancelled(stop);
    ensureAvailable(stop);
    sendExpectingNothing(
        configuration_.callTimeout,
        [plistPath](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ErrorReply reply) {
            proxy.bootout(plistPath, std::move(reply));
        },
        stop);
}

void HelperClient::bootstrap(const std::string& plistPath, std::stop_token stop) {
    throwIfCancelled(stop);
    ensureAvailable(stop);
    sendExpectingNothing(
        configuration_.callTimeout,
        [plistPath](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ErrorReply reply) {
            proxy.bootstrap(plistPath, std::move(reply));
        },
        stop);
}

// Returns the helper's text; an answer with neither text nor error is rejected.
std::string HelperClient::removePlist(const std::string& path, std::stop_token stop) {
    throwIfCancelled(stop);
    ensureAvailable(stop);
    return sendExpectingText(
        configuration_.callTimeout,
        [path](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ResultReply reply) {
            proxy.removePlist(path, std::move(reply));
        },
        stop);
}

// Same sequence as removePlist(), sending the backup path instead.
std::string HelperClient::restorePlist(const std::string& backupPath, std::stop_token stop) {
    throwIfCancelled(stop);
    ensureAvailable(stop);
    return sendExpectingText(
        configuration_.callTimeout,
        [backupPath](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ResultReply reply) {
            proxy.restorePlist(backupPath, std::move(reply));
        },
        stop);
}

void HelperClient::harden(SecurityHardening hardening, std::stop_token stop) {
    // The limit depends on the step, through the configuration's hardeningTimeout.
    const auto timeout = configuration_.hardeningTimeout(hardening);
    throwIfCancelled(stop);
    ensureAvailable(stop);
    sendExpectingNothing(
        timeout,
        [hardening](VelmoraHelperXPC& proxy, VelmoraHelperXPC::ErrorReply reply) {
            // Each step maps to its own proxy method, and each case returns right after issuing
            // it.
            switch (hardening) {
                case SecurityHardening::enableFirewall:
                    proxy.enableFirewall(std::move(reply));
                    return;
                case SecurityHardening::enableStealthMode:
                    proxy.enableStealthMode(std::move(reply));
                    return;
                case SecurityHardening::enableGatekeeper:
                    proxy.enableGatekeeper(std::move(reply));
                    return;
                case SecurityHardening::enableAutomaticUpdates:
                    proxy.enableAutomaticUpdates(std::move(reply));
                    return;
                case SecurityHardening::updateXProtect:
                    proxy.updateXProtect(std::move(reply));
                    return;
            }
        },
        stop);
}

}  // namespace ostrakit
