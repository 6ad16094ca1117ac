#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// How a second copy of the app asks the running one to come to the front: a Unix stream socket per
// host user and simulated Mac, in a directory only that user may enter (/tmp/velmora-<uid>, mode 0700,
// checked to be a real directory owned by us before use). The listener accepts only peers of its own
// uid (SO_PEERCRED), and the sender only a listener of its own uid; the one message is fixed, so
// nothing a peer sends is interpreted.
//
// The socket's name is taken from a hash of the root's host path: sockets have a short path limit, and
// two simulated Macs on one host must not reach each other's app.
class ActivationChannel {
  public:
    static constexpr std::string_view message = "de.quenlid.Velmora.activate\n";

    // Absent when the private directory cannot be made safe (not ours, a link, open to others).
    static std::optional<std::filesystem::path> socketPath(const SystemRoot& root);

    // Delivers the message to the listener of this root; false when none listens or it is not ours.
    static bool requestActivation(const SystemRoot& root);

    class Listener {
      public:
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

      private:
        friend class ActivationChannel;
        Listener(int listenFd, int wakeFd, std::filesystem::path path, std::function<void()> onActivate);
        void run();

        int listenFd_;
        int wakeFd_;
        std::filesystem::path path_;
        std::function<void()> onActivate_;
        std::thread thread_;
    };

    // Listens on its own thread and calls `onActivate` there for every valid request, until destroyed.
    // A stale socket left by a copy that crashed is replaced. Absent when the socket cannot be made;
    // `problem` then says why (German).
    static std::unique_ptr<Listener> listen(const SystemRoot& root, std::function<void()> onActivate,
                                            std::string& problem);
};

}  // namespace velmora::platform
