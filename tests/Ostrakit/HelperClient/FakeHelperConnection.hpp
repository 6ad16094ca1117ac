#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Ostrakit/HelperClient/HelperClientConnection.hpp"

namespace ostrakit::testing {

// A helper as the client's tests need it: every connection the client makes talks to the same script,
// which answers, fails, rejects or holds back each operation as told and records what was sent.
struct HelperScript {
    // How an operation (by its short name: "protocolVersion", "bootout", …) is answered:
    //   "" or absent      success (version `version`, no error text, result "<name>-Ergebnis")
    //   "fail:<text>"     the proxy's error handler with <text>
    //   "reject:<text>"   an error text in the reply
    //   "both:<text>"     a result and an error text (value-and-error replies only)
    //   "neither"         neither a result nor an error text (value-and-error replies only)
    //   "hang"            no answer until release() sends the success reply
    std::map<std::string, std::string> behaviour;
    std::int64_t version = 2;
    bool proxyOfOtherType = false;

    std::mutex mutex;
    // "name arg1 arg2", in the order sent.
    std::vector<std::string> sent;
    std::vector<std::function<void()>> held;
    int connectionsMade = 0;
    int invalidations = 0;

    std::vector<std::string> sentMessages() {
        std::lock_guard lock(mutex);
        return sent;
    }
    int count(const std::string& name) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& message : sent) {
            n += message == name || message.starts_with(name + " ");
        }
        return n;
    }
    std::size_t heldCount() {
        std::lock_guard lock(mutex);
        return held.size();
    }
    void release() {
        std::vector<std::function<void()>> replies;
        {
            std::lock_guard lock(mutex);
            replies.swap(held);
        }
        for (auto& reply : replies) {
            reply();
        }
    }
};

class FakeHelperConnection final : public HelperClientConnection,
                                   public std::enable_shared_from_this<FakeHelperConnection> {
  public:
    explicit FakeHelperConnection(std::shared_ptr<HelperScript> script) : script_(std::move(script)) {
        std::lock_guard lock(script_->mutex);
        ++script_->connectionsMade;
    }

    void setRemoteObjectInterface(velmora::shared::HelperXPC::Interface) override { hasInterface_ = true; }
    void setInvalidationHandler(std::function<void()> handler) override {
        invalidationHandler_ = std::move(handler);
    }
    void resume() override { resumed_ = true; }
    void invalidate() override {
        if (invalidated_.exchange(true)) {
            return;
        }
        {
            std::lock_guard lock(script_->mutex);
            ++script_->invalidations;
        }
        if (invalidationHandler_) {
            invalidationHandler_();
        }
    }
    // What the system does when the helper goes away by itself.
    void invalidateFromOutside() { invalidate(); }
    bool isInvalidated() const { return invalidated_; }
    bool isResumed() const { return resumed_; }

    std::shared_ptr<velmora::shared::VelmoraHelperXPC> remoteObjectProxy(ErrorHandler errorHandler) override;

  private:
    std::shared_ptr<HelperScript> script_;
    bool hasInterface_ = false;
    bool resumed_ = false;
    std::atomic<bool> invalidated_{false};
    std::function<void()> invalidationHandler_;
};

}  // namespace ostrakit::testing
