/*
 * Opens the activation listener and relays each request to the GUI thread. The listener's callback
 * only posts a queued call to the context object. That call logs the activation and, once scenes
 * exist, brings the app forward.
 */
#include "Velmora/App/ActivationRequests.hpp"

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Support/Log.hpp"
#include "Velmora/App/VelmoraApp.hpp"

namespace velmora::app {

std::unique_ptr<ActivationRequests> ActivationRequests::listen(const platform::SystemRoot& root,
                                                               std::function<VelmoraApp*()> scenes,
                                                               std::string& problem) {
    std::unique_ptr<ActivationRequests> requests(new ActivationRequests);
    QObject* context = &requests->context_;
    // The callback runs on the listener's thread and captures only the context and the scenes
    // accessor. The accessor is called only after the post, on the GUI thread.
    requests->listener_ = platform::ActivationChannel::listen(
        root,
        [context, scenes = std::move(scenes)] {
            QMetaObject::invokeMethod(
                context,
                [scenes] {
                    static const support::Logger log(ostrakit::Ostrakit::subsystem(), "instance");
                    log.notice(
                        "Von einer weiteren gestarteten Instanz aktiviert oder aus den Systemeinstellungen "
                        "zurück");
                    // While the launch is still under way scenes() yields null, so the request is
                    // only logged.
                    if (VelmoraApp* app = scenes()) {
                        app->activateFromOutside();
                    }
                },
                Qt::QueuedConnection);
        },
        problem);
    // The channel could not be set up; `problem` already holds the reason.
    if (!requests->listener_) {
        return nullptr;
    }
    return requests;
}

}  // namespace velmora::app
