/*
 * Implements the client connection over a socket to the helper. resume() starts a detached thread
 * that connects, checks the peer's code signature and then sends the messages queued meanwhile. A
 * shared Core holds the phase, the queue, the live connection and the invalidation handler under
 * one mutex, and reply callbacks hold only weak references to it. Each proxy operation becomes a
 * selector with JSON arguments, and its reply values are checked against the interface before the
 * typed reply runs. end() is the single way into the ended phase: it acts once, fails every queued
 * message with its reason, invalidates the live connection and then calls the handler.
 */
#include "Ostrakit/HelperClient/HelperSocketConnection.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/CodeRequirement.hpp"
#include "Platform/CodeSigning.hpp"
#include "Platform/MachServiceLauncher.hpp"
#include "Shared/HelperEndpoint.hpp"
#include "Shared/HelperXPCExport.hpp"
#include "Shared/VelmoraIdentity.hpp"

namespace ostrakit {

using velmora::platform::HelperConnection;
using velmora::platform::HelperConnectionError;
using velmora::shared::HelperXPC;
using velmora::shared::VelmoraHelperXPC;
using velmora::support::Json;

namespace {

// These texts reach error handlers as descriptions and become endReason, which later sends and
// lost replies receive.
constexpr const char* notTheHelper = "Gegenstelle ist nicht der signierte Helper";
constexpr const char* endedByHelper = "Verbindung zum Helper beendet";
constexpr const char* malformedReply = "Antwort des Helpers ist fehlerhaft";
constexpr const char* invalidated = "Verbindung ungültig";

}  // namespace

// Shared by the connection, each proxy and the connecting thread, so it outlives the
// HelperSocketConnection while any of them holds it. weak_from_this depends on that shared
// ownership.
struct HelperSocketConnection::Core : std::enable_shared_from_this<Core> {
    Core(Connector connect, PeerCheck peerIsHelper)
        : connect(std::move(connect)), peerIsHelper(std::move(peerIsHelper)) {}

    // One message: its values already checked against the interface reach `reply`; everything else
    // ends in `error`.
    struct Message {
        std::string selector;
        Json arguments;
        // The value kinds the interface expects in the reply, compared by helperXPCValuesMatch.
        std::vector<HelperXPC::ValueKind> replyKinds;
        std::function<void(const Json& values)> reply;
        ErrorHandler error;
    };

    enum class Phase { suspended, connecting, connected, ended };

    // These are set at construction and only read afterwards, so start() uses them without the
    // mutex.
    const Connector connect;
    const PeerCheck peerIsHelper;

    // Guards every field below. No handler, reply or error callback is called while it is held, so
    // a callback may call back into the connection without deadlocking.
    std::mutex mutex;
    Phase phase = Phase::suspended;
    std::optional<HelperXPC::Interface> interface;
    std::function<void()> invalidationHandler;
    std::shared_ptr<HelperConnection> connection;
    std::vector<Message> waiting;
    // Set only by end(). It is given to messages sent after the end and to replies lost after it.
    std::string endReason;

    // Runs on the thread started by resume(). connect() and the peer check may block, which is why
    // they run here and outside the lock.
    void start() {
        std::unique_ptr<HelperConnection> made;
        std::string failure;
        try {
            made = connect();
            // A peer that fails the signature check is dropped before any message reaches it.
            if (!peerIsHelper(*made)) {
                failure = notTheHelper;
                made.reset();
            }
        } catch (const HelperConnectionError& error) {
            failure = error.what();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Reached after an exception and after a failed peer check. end() then fails every queued
        // message with that text and runs the handler.
        if (!made) {
            end(failure);
            return;
        }
        std::shared_ptr<HelperConnection> connected(std::move(made));
        std::vector<Message> queued;
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::ended) {
                // Invalidated while connecting.
                connected->invalidate();
                // end() has already failed the queued messages and run the handler, so only the
                // fresh connection remains to be closed.
                return;
            }
            phase = Phase::connected;
            connection = connected;
            // The queue is taken under the lock and sent after the lock is released, so transmit
            // never runs with the mutex held.
            queued.swap(waiting);
        }
        // The handler holds only a weak reference, so the connection object does not keep the Core
        // alive. Once the Core is gone, the helper's end is ignored.
        std::weak_ptr<Core> weak = weak_from_this();
        connected->setInvalidationHandler([weak] {
            if (auto core = weak.lock()) {
                core->end(endedByHelper);
            }
        });
        for (auto& message : queued) {
            transmit(*connected, std::move(message));
        }
    }

    void transmit(HelperConnection& over, Message message) {
        std::weak_ptr<Core> weak = weak_from_this();
        over.send(message.selector, std::move(message.arguments),
                  [weak, kinds = std::move(message.replyKinds), reply = std::move(message.reply),
                   error = std::move(message.error)](std::optional<Json> values) {
                      // A reply is accepted only when it exists and matches the interface's kinds,
                      // so the proxy's reply closures index values without further checks.
                      if (values && velmora::shared::helperXPCValuesMatch(kinds, *values)) {
                          reply(*values);
                          return;
                      }
                      // Locked only after a failure, since a successful reply does not need the
                      // Core.
                      auto core = weak.lock();
                      if (values) {
                          // A reply of the wrong shape: nothing more from this helper can be trusted.
                          error(malformedReply);
                          if (core) {
                              core->end(malformedReply);
                          }
                          return;
                      }
                      // No values means the reply was lost. After the end, the stored reason
                      // explains why; otherwise, or when the Core is gone, the generic end text is
                      // used.
                      error(core ? core->reasonForLostReply() : std::string(endedByHelper));
                  });
    }

    std::string reasonForLostReply() {
        std::lock_guard lock(mutex);
        return phase == Phase::ended ? endReason : std::string(endedByHelper);
    }

    // Messages sent before resume() or while connecting are queued and go out in order once
    // start() succeeds. After the end they fail at once with the stored reason, outside the lock.
    void send(Message message) {
        std::shared_ptr<HelperConnection> over;
        std::string reason;
        {
            std::lock_guard lock(mutex);
            switch (phase) {
                case Phase::suspended:
                case Phase::connecting:
                    waiting.push_back(std::move(message));
                    return;
                case Phase::connected:
                    over = connection;
                    break;
                case Phase::ended:
                    reason = endReason;
                    break;
            }
        }
        if (over) {
            transmit(*over, std::move(message));
        } else {
            message.error(reason);
        }
    }

    // Only the first call acts; later calls from the helper's handler, a malformed reply,
    // invalidate() or the destructor return at once.
    void end(const std::string& reason) {
        std::vector<Message> queued;
        std::function<void()> handler;
        std::shared_ptr<HelperConnection> ending;
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::ended) {
                return;
            }
            phase = Phase::ended;
            endReason = reason;
            queued.swap(waiting);
            // Moved out, so the Core no longer holds the handler, or anything it captured, after
            // the end.
            handler = std::move(invalidationHandler);
            ending = std::move(connection);
        }
        for (auto& message : queued) {
            message.error(reason);
        }
        if (ending) {
            // Replies still due get their error handlers from here.
            ending->invalidate();
        }
        if (handler) {
            handler();
        }
    }
};

namespace {

// Any value that is not a string, JSON null included, reads as no text.
std::optional<std::string> optionalTextOf(const Json& value) {
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// The remote object: every operation becomes one message of the interface.
class HelperProxy final : public VelmoraHelperXPC {
  public:
    HelperProxy(std::shared_ptr<HelperSocketConnection::Core> core, HelperXPC::Interface interface,
                HelperClientConnection::ErrorHandler error)
        : core_(std::move(core)), interface_(std::move(interface)), error_(std::move(error)) {}

    void protocolVersion(VersionReply reply) override {
        send("protocolVersionWithReply:", Json::array(),
             [reply](const Json& values) { reply(values[0].get<std::int64_t>()); });
    }
    void dumpBTM(ResultReply reply) override {
        sendForResult("dumpBTMWithReply:", Json::array(), std::move(reply));
    }
    void setEnabled(const std::string& plistPath, bool enabled, ErrorReply reply) override {
        sendForError("setEnabledWithPlistPath:enabled:reply:", Json::array({plistPath, enabled}),
                     std::move(reply));
    }
    void bootout(const std::string& plistPath, ErrorReply reply) override {
        sendForError("bootoutWithPlistPath:reply:", Json::array({plistPath}), std::move(reply));
    }
    void bootstrap(const std::string& plistPath, ErrorReply reply) override {
        sendForError("bootstrapWithPlistPath:reply:", Json::array({plistPath}), std::move(reply));
    }
    void removePlist(const std::string& path, ResultReply reply) override {
        sendForResult("removePlistWithPath:reply:", Json::array({path}), std::move(reply));
    }
    void restorePlist(const std::string& backupPath, ResultReply reply) override {
        sendForResult("restorePlistWithBackupPath:reply:", Json::array({backupPath}), std::move(reply));
    }
    void enableFirewall(ErrorReply reply) override {
        sendForError("enableFirewallWithReply:", Json::array(), std::move(reply));
    }
    void enableStealthMode(ErrorReply reply) override {
        sendForError("enableStealthModeWithReply:", Json::array(), std::move(reply));
    }
    void enableGatekeeper(ErrorReply reply) override {
        sendForError("enableGatekeeperWithReply:", Json::array(), std::move(reply));
    }
    void enableAutomaticUpdates(ErrorReply reply) override {
        sendForError("enableAutomaticUpdatesWithReply:", Json::array(), std::move(reply));
    }
    void updateXProtect(ErrorReply reply) override {
        sendForError("updateXProtectWithReply:", Json::array(), std::move(reply));
    }

  private:
    void send(const char* selector, Json arguments, std::function<void(const Json&)> reply) {
        // A selector the interface does not list fails through the proxy's error handler with the
        // malformed-reply text, and nothing is sent.
        const HelperXPC::Operation* operation = interface_.operation(selector);
        if (operation == nullptr) {
            error_(malformedReply);
            return;
        }
        // The proxy's error handler is copied into each message, so one handler serves every
        // operation of this proxy.
        core_->send({selector, std::move(arguments), operation->reply, std::move(reply), error_});
    }
    void sendForError(const char* selector, Json arguments, ErrorReply reply) {
        send(selector, std::move(arguments),
             [reply](const Json& values) { reply(optionalTextOf(values[0])); });
    }
    void sendForResult(const char* selector, Json arguments, ResultReply reply) {
        // The two reply values are turned, in order, into the two optional texts passed on.
        send(selector, std::move(arguments),
             [reply](const Json& values) { reply(optionalTextOf(values[0]), optionalTextOf(values[1])); });
    }

    std::shared_ptr<HelperSocketConnection::Core> core_;
    HelperXPC::Interface interface_;
    HelperClientConnection::ErrorHandler error_;
};

}  // namespace

HelperSocketConnection::HelperSocketConnection(Connector connect, PeerCheck peerIsHelper)
    : core_(std::make_shared<Core>(std::move(connect), std::move(peerIsHelper))) {}

HelperSocketConnection::~HelperSocketConnection() {
    // Destroying the connection ends it like invalidate(): the handler runs and queued messages
    // fail. Proxies that still hold the Core then fail at once with the invalidation text.
    core_->end(invalidated);
}

std::shared_ptr<HelperSocketConnection> HelperSocketConnection::toHelper(
    std::shared_ptr<const velmora::platform::SystemRoot> root) {
    auto launcher = std::make_shared<const velmora::platform::MachServiceLauncher>(root);
    auto codeSigning = std::make_shared<const velmora::platform::CodeSigning>(root);
    // The code requirement is parsed once here and shared by every peer check; each connect call
    // reaches the Mach service and the helper's socket anew.
    auto requirement = std::make_shared<const velmora::platform::CodeRequirement>(
        velmora::platform::CodeRequirement::parse(velmora::shared::VelmoraIdentity::helperCodeRequirement()));
    return std::make_shared<HelperSocketConnection>(
        [launcher] {
            return launcher->connect(std::string(velmora::shared::VelmoraIdentity::helperMachServiceName),
                                     velmora::shared::HelperEndpoint::socketPath());
        },
        [codeSigning, requirement](const HelperConnection& connection) {
            return connection.peerSatisfies(*codeSigning, *requirement);
        });
}

void HelperSocketConnection::setRemoteObjectInterface(HelperXPC::Interface interface) {
    std::lock_guard lock(core_->mutex);
    core_->interface = std::move(interface);
}

void HelperSocketConnection::setInvalidationHandler(std::function<void()> handler) {
    bool alreadyEnded = false;
    {
        std::lock_guard lock(core_->mutex);
        alreadyEnded = core_->phase == Core::Phase::ended;
        if (!alreadyEnded) {
            core_->invalidationHandler = std::move(handler);
        }
    }
    // A handler set after the end is called at once on this thread, so it still runs; before the
    // end it replaces any earlier handler.
    if (alreadyEnded && handler) {
        handler();
    }
}

void HelperSocketConnection::resume() {
    {
        std::lock_guard lock(core_->mutex);
        // Only the first resume() starts a connection; later calls, and calls after the end, do
        // nothing.
        if (core_->phase != Core::Phase::suspended) {
            return;
        }
        core_->phase = Core::Phase::connecting;
    }
    try {
        // The thread owns a shared copy of the Core, which keeps it alive until start() returns
        // even if the connection is destroyed meanwhile.
        std::thread([core = core_] { core->start(); }).detach();
    } catch (const std::system_error& error) {
        // If no thread can be created, the connection ends at once and fails the messages queued
        // so far.
        core_->end(std::string("Verbindungsaufbau nicht möglich: ") + error.what());
    }
}

void HelperSocketConnection::invalidate() {
    core_->end(invalidated);
}

std::shared_ptr<VelmoraHelperXPC> HelperSocketConnection::remoteObjectProxy(ErrorHandler errorHandler) {
    std::optional<HelperXPC::Interface> interface;
    {
        std::lock_guard lock(core_->mutex);
        // The interface is copied under the lock, so a later setRemoteObjectInterface does not
        // affect proxies already made.
        interface = core_->interface;
    }
    if (!interface) {
        return nullptr;
    }
    return std::make_shared<HelperProxy>(core_, std::move(*interface), std::move(errorHandler));
}

}  // namespace ostrakit
