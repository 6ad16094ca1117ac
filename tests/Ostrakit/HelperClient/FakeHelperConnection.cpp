/*
 * Gives the fake connection a proxy that answers each helper operation from the shared
 * HelperScript. Every operation goes through answer(). It records "name arg…" in the script's sent
 * list under the script's mutex and looks up the behaviour for that name. It then stores the
 * success reply in held for "hang", runs the success reply, calls the connection's error handler,
 * sends a rejection text, or passes anything else to the operation's own odd-case handler. error()
 * and result() build the three callbacks for the two reply shapes, and protocolVersion builds its
 * own without an odd case.
 */
#include "FakeHelperConnection.hpp"

namespace ostrakit::testing {

using velmora::shared::VelmoraHelperXPC;

namespace {

class ScriptedProxy final : public VelmoraHelperXPC {
  public:
    ScriptedProxy(std::shared_ptr<HelperScript> script, HelperClientConnection::ErrorHandler error)
        : script_(std::move(script)), error_(std::move(error)) {}

    void protocolVersion(VersionReply reply) override {
        // Read when the call is made, so a held reply still answers with the version of that
        // moment.
        const std::int64_t version = script_->version;
        // The odd handler is nullptr, so behaviours other than empty, "fail:", "reject:" and
        // "hang" (such as "both:" or "neither") get no reply at all.
        answer(
            "protocolVersion", {}, [reply, version] { reply(version); }, nullptr, nullptr);
    }
    void dumpBTM(ResultReply reply) override { result("dumpBTM", {}, std::move(reply)); }
    void setEnabled(const std::string& plistPath, bool enabled, ErrorReply reply) override {
        // The flag is recorded as the word "true" or "false", e.g. "setEnabled /a.plist false".
        error("setEnabled", {plistPath, enabled ? "true" : "false"}, std::move(reply));
    }
    void bootout(const std::string& plistPath, ErrorReply reply) override {
        error("bootout", {plistPath}, std::move(reply));
    }
    void bootstrap(const std::string& plistPath, ErrorReply reply) override {
        error("bootstrap", {plistPath}, std::move(reply));
    }
    void removePlist(const std::string& path, ResultReply reply) override {
        result("removePlist", {path}, std::move(reply));
    }
    void restorePlist(const std::string& backupPath, ResultReply reply) override {
        result("restorePlist", {backupPath}, std::move(reply));
    }
    void enableFirewall(ErrorReply reply) override { error("enableFirewall", {}, std::move(reply)); }
    void enableStealthMode(ErrorReply reply) override { error("enableStealthMode", {}, std::move(reply)); }
    void enableGatekeeper(ErrorReply reply) override { error("enableGatekeeper", {}, std::move(reply)); }
    void enableAutomaticUpdates(ErrorReply reply) override {
        error("enableAutomaticUpdates", {}, std::move(reply));
    }
    void updateXProtect(ErrorReply reply) override { error("updateXProtect", {}, std::move(reply)); }

  private:
    // For replies that carry only an optional error text: success sends nullopt and a rejection
    // sends the text. With no odd handler, "both:" and "neither" go unanswered.
    void error(const std::string& name, std::vector<std::string> arguments, ErrorReply reply) {
        answer(
            name, std::move(arguments), [reply] { reply(std::nullopt); },
            [reply](const std::string& text) { reply(text); }, nullptr);
    }
    void result(const std::string& name, std::vector<std::string> arguments, ResultReply reply) {
        // Success answers "<name>-Ergebnis" with no error, e.g. "removePlist-Ergebnis"; a
        // rejection answers only the text. The odd handler turns "both:<text>" into that result
        // plus the text after the five-character prefix, and any other behaviour, such as
        // "neither", into two empty optionals.
        answer(
            name, std::move(arguments), [reply, name] { reply(name + "-Ergebnis", std::nullopt); },
            [reply](const std::string& text) { reply(std::nullopt, text); },
            [reply, name](const std::string& mode) {
                if (mode.starts_with("both:")) {
                    reply(name + "-Ergebnis", mode.substr(5));
                } else {
                    reply(std::nullopt, std::nullopt);
                }
            });
    }

    void answer(const std::string& name, std::vector<std::string> arguments, std::function<void()> success,
                std::function<void(const std::string&)> rejection,
                std::function<void(const std::string&)> odd) {
        std::string behaviour;
        {
            // Recording and the behaviour lookup happen under the script's mutex; the reply itself
            // runs after the lock is released, since a reply that called into the script's locking
            // methods would otherwise block on the same non-recursive mutex.
            std::lock_guard lock(script_->mutex);
            std::string message = name;
            for (const auto& argument : arguments) {
                message += " " + argument;
            }
            script_->sent.push_back(message);
            if (auto found = script_->behaviour.find(name); found != script_->behaviour.end()) {
                behaviour = found->second;
            }
            // Only the success reply is kept, so HelperScript::release() always answers a held
            // call as a success.
            if (behaviour == "hang") {
                script_->held.push_back(success);
                return;
            }
        }
        if (behaviour.empty()) {
            success();
        } else if (behaviour.starts_with("fail:")) {
            // substr(5) drops "fail:"; the text reaches the connection's error handler, not the
            // reply.
            error_(behaviour.substr(5));
        } else if (behaviour.starts_with("reject:")) {
            // substr(7) drops "reject:".
            rejection(behaviour.substr(7));
        } else if (odd) {
            odd(behaviour);
        }
    }

    std::shared_ptr<HelperScript> script_;
    HelperClientConnection::ErrorHandler error_;
};

}  // namespace

std::shared_ptr<VelmoraHelperXPC> FakeHelperConnection::remoteObjectProxy(ErrorHandler errorHandler) {
    // Without setRemoteObjectInterface first, or when the script asks for a proxy of another type,
    // the caller gets no proxy.
    if (!hasInterface_ || script_->proxyOfOtherType) {
        return nullptr;
    }
    return std::make_shared<ScriptedProxy>(script_, std::move(errorHandler));
}

}  // namespace ostrakit::testing
