#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "Platform/ActivationChannel.hpp"
#include "Platform/SystemRoot.hpp"

namespace velmora::app {

class VelmoraApp;

// The app's side of the activation channel: a request brings the main window to the front. Such a
// request is how the application becomes active from outside: a second copy was started, or, on a
// simulated Mac, the person comes back from the Mac's settings (velmora-sim approve-helper). The window
// may have kept the focus all along, so the platform reports no change of the application's state; the
// request therefore reads the prerequisites itself, as becoming active does.
class ActivationRequests {
  public:
    // `scenes`: the launched scenes, or null while the launch is still on its way (it shows the window
    // anyway). Asked on the GUI thread. Absent when the channel cannot be set up; `problem` says why.
    static std::unique_ptr<ActivationRequests> listen(const platform::SystemRoot& root,
                                                      std::function<VelmoraApp*()> scenes,
                                                      std::string& problem);

  private:
    ActivationRequests() = default;

    // Lives on the GUI thread; the listener's thread posts to it. Declared before the listener, so it is
    // destroyed after it and no request arrives at a context that is gone.
    QObject context_;
    std::unique_ptr<platform::ActivationChannel::Listener> listener_;
};

}  // namespace velmora::app
