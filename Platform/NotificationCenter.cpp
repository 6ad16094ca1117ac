/*
 * The simulated Mac's notification centre keeps each app's authorisation in a JSON state file,
 * hands deliveries to a desktop notification service and routes clicks back to a response handler.
 * add() turns a request into a DesktopNotification through desktopNotification(), sends it, stores
 * the service's id with the request's identifier and user info in the shared Delivered record, and
 * appends the outcome to a JSONL record. The service's listener reaches Delivered only through a
 * weak pointer, and the destructor also clears the listener. On an identity root no state or
 * record file is read or written.
 */
#include "Platform/NotificationCenter.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/MacScreen.hpp"
#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

namespace {

using Json = nlohmann::ordered_json;

// add() fails with this text when there is no service or it reports itself unavailable; the failed
// request is still recorded.
constexpr std::string_view unavailableText = "Kein Benachrichtigungsdienst erreichbar";

// Hint names of our own, prefixed as the desktop notification protocol asks of vendor hints.
constexpr const char* categoryHint = "x-velmora-category";
constexpr const char* threadHint = "x-velmora-thread";
// The sound theme's name for an incoming message, the closest to the platform's default sound.
constexpr const char* defaultSoundName = "message-new-instant";

// Counts as granted for authorized, provisional and ephemeral. notDetermined (0) and denied (1) do
// not, so a status of 3 grants but 0 does not.
bool isAuthorized(std::int64_t status) {
    return status == NotificationCenter::authorized || status == NotificationCenter::provisional ||
           status == NotificationCenter::ephemeral;
}

// Values that are not strings are dropped. For example, {"a": "x", "n": 5} is recorded as {"a":
// "x"}.
Json userInfoJson(const support::PlistValue::Dictionary& userInfo) {
    Json object = Json::object();
    for (const auto& [key, value] : userInfo) {
        // The record is for reading in tests; the user info we post holds texts only.
        if (const auto* text = value.string()) {
            object[key] = *text;
        }
    }
    return object;
}

}  // namespace

// What the service's events are matched against; shared with the listener, which may outlive the
// centre by a call in flight.
struct SimulatedNotificationCenter::Delivered {
    // Guards byID, order and handler; add() and setResponseHandler lock it from the caller's
    // thread while the service's listener locks it from its own.
    std::mutex mutex;
    std::map<std::uint32_t, NotificationResponse> byID;
    // Ids in delivery order, for eviction. Each id in byID appears here exactly once.
    std::deque<std::uint32_t> order;
    std::function<void(const NotificationResponse&)> handler;

    void remember(std::uint32_t id, NotificationResponse response) {
        const std::lock_guard lock(mutex);
        // insert_or_assign reports true only for a new id, so a repeated id replaces its response
        // without a second entry in order.
        if (byID.insert_or_assign(id, std::move(response)).second) {
            order.push_back(id);
        }
        // With the limit at 1000, remembering a 1001st distinct id forgets the oldest one, and a
        // later click on that old id is ignored.
        while (order.size() > rememberedNotifications) {
            byID.erase(order.front());
            order.pop_front();
        }
    }

    void forget(std::uint32_t id) {
        const std::lock_guard lock(mutex);
        // The find runs only when the id was in byID, and by the invariant above it is then in
        // order too.
        if (byID.erase(id) != 0) {
            order.erase(std::find(order.begin(), order.end(), id));
        }
    }

    void clicked(std::uint32_t id, const std::string& actionKey) {
        // Only "default" counts, the single action desktopNotification offers.
        if (actionKey != "default") {
            return;
        }
        std::function<void(const NotificationResponse&)> call;
        NotificationResponse response;
        {
            const std::lock_guard lock(mutex);
            const auto found = byID.find(id);
            // Unknown, closed or evicted ids and a missing handler end here silently.
            if (found == byID.end() || !handler) {
                return;
            }
            response = found->second;
            call = handler;
        }
        // The handler runs outside the lock, so it may call add() or setResponseHandler without
        // deadlocking on the non-recursive mutex.
        call(response);
    }
};

SimulatedNotificationCenter::SimulatedNotificationCenter(std::shared_ptr<const SystemRoot> root,
                                                         std::string bundleIdentifier,
                                                         std::string applicationName,
                                                         std::shared_ptr<DesktopNotificationService> service)
    : root_(std::move(root)),
      bundleIdentifier_(std::move(bundleIdentifier)),
      applicationName_(std::move(applicationName)),
      service_(std::move(service)),
      delivered_(std::make_shared<Delivered>()) {
    // Without a service there is no listener to register, and every add() fails.
    if (service_) {
        std::weak_ptr<Delivered> weak = delivered_;
        service_->setListener({
            .actionInvoked =
                [weak](std::uint32_t id, const std::string& actionKey) {
                    if (const auto delivered = weak.lock()) {
                        delivered->clicked(id, actionKey);
                    }
                },
            .closed =
                [weak](std::uint32_t id) {
                    if (const auto delivered = weak.lock()) {
                        delivered->forget(id);
                    }
                },
        });
    }
}

SimulatedNotificationCenter::~SimulatedNotificationCenter() {
    if (service_) {
        // An empty listener stops the service from calling into Delivered once the centre is gone.
        service_->setListener({});
    }
}

void SimulatedNotificationCenter::setNotificationCategories(const std::set<std::string>& identifiers) {
    // An identity root has no state file to write categories into.
    if (root_->isIdentity()) {
        return;
    }
    try {
        SimulatorState::update(*root_, stateFileName, [&](Json& state) {
            if (!state.is_object()) {
                state = Json::object();
            }
            // The app's category list is replaced as a whole; a std::set becomes a sorted JSON
            // array.
            state["apps"][bundleIdentifier_]["categories"] = Json(identifiers);
        });
    } catch (const std::exception&) {
        // The categories only group notifications; a state file that cannot be written changes nothing
        // the user would see.
    }
}

NotificationAuthorizationAnswer SimulatedNotificationCenter::requestAuthorization(unsigned options) {
    if (root_->isIdentity()) {
        return {true, std::nullopt};
    }
    NotificationAuthorizationAnswer answer;
    std::optional<MacScreen::ConsentAnswer> prompted;
    try {
        SimulatorState::update(*root_, stateFileName, [&](Json& state) {
            // prompted starts empty on each run of the callback, so a prompt is reported only for
            // a run that reached the undetermined branch.
            prompted.reset();
            if (!state.is_object()) {
                state = Json::object();
            }
            Json& app = state["apps"][bundleIdentifier_];
            // An app the centre has not seen yet has no entry to read counts from.
            if (!app.is_object()) {
                app = Json::object();
            }
            // The request is counted before any error or status check, so a missing count becomes
            // 1 even when requestError then fails the request.
            app["requests"] = app.value("requests", 0) + 1;
            app["requestedOptions"] = options;
            // A configured requestError wins over everything else: no status is read, nobody is
            // prompted and granted stays false.
            if (const auto error = app.find("requestError"); error != app.end() && error->is_string()) {
                answer.error = error->get<std::string>();
                return;
            }
            // A missing status counts as undetermined; this is the only case in which the user is
            // asked.
            std::int64_t status = app.value("status", notDetermined);
            if (status == notDetermined) {
                // The user is asked once; the platform keeps the decision. An answer set for this app
                // alone comes before the Mac's consent setting.
                MacScreen::ConsentAnswer given = MacScreen::consentAnswer(*root_);
                // "allow" allows; any other string denies.
                if (const auto set = app.find("answer"); set != app.end() && set->is_string()) {
                    given =
                        *set == "allow" ? MacScreen::ConsentAnswer::allow : MacScreen::ConsentAnswer::deny;
                }
                prompted = given;
                // Left unanswered, the status stays undetermined, so the next request asks again,
                // and granted is false because isAuthorized(0) is false.
                if (given != MacScreen::ConsentAnswer::unanswered) {
                    status = given == MacScreen::ConsentAnswer::allow ? authorized : denied;
                    app["status"] = status;
                }
            }
            // An already decided status, for example 1 (denied), answers at once without a prompt.
            answer.granted = isAuthorized(status);
        });
    } catch (const nlohmann::json::exception& error) {
        // Unreadable settings fail the request, and prompted is cleared so no prompt is told.
        answer = {false, std::string("Benachrichtigungseinstellungen nicht lesbar: ") + error.what()};
        prompted.reset();
    } catch (const SimulatorStateError& error) {
        answer = {false, error.what()};
        prompted.reset();
    }
    // The prompt is recorded and told only after the state update has finished, and only when the
    // status was undetermined.
    if (prompted) {
        MacScreen::recordPrompt(*root_, "notifications", bundleIdentifier_, {}, *prompted);
        const std::string question =
            "Ein Mac fragt jetzt: „" + applicationName_ + "“ möchte Mitteilungen senden. ";
        // The command ends in "--answer ", and the unanswered case below completes it with
        // "allow".
        const std::string change = MacScreen::simulatorCommand(*root_, "consent", "--answer ");
        switch (*prompted) {
            case MacScreen::ConsentAnswer::allow:
                MacScreen::tell(*root_, question + "Laut Einstellung wird „Erlauben“ geklickt.");
                break;
            case MacScreen::ConsentAnswer::deny:
                MacScreen::tell(*root_,
                                question +
                                    "Laut Einstellung wird „Nicht erlauben“ geklickt; ändern lässt es sich "
                                    "unter Systemeinstellungen › Mitteilungen.");
                break;
            case MacScreen::ConsentAnswer::unanswered:
                MacScreen::tell(
                    *root_, question + "Die Frage bleibt laut Einstellung unbeantwortet; beantworten mit: " +
                                change + "allow");
                break;
        }
    }
    return answer;
}

std::int64_t SimulatedNotificationCenter::authorizationStatus() {
    if (root_->isIdentity()) {
        return authorized;
    }
    try {
        // Only reads; asking for the status never changes the state file.
        const Json state = SimulatorState::read(*root_, stateFileName);
        const Json* status = nullptr;
        if (state.is_object() && state.contains("apps") && state["apps"].is_object() &&
            state["apps"].contains(bundleIdentifier_)) {
            const Json& app = state["apps"][bundleIdentifier_];
            // A status that is missing or not an integer counts as notDetermined.
            if (app.is_object() && app.contains("status") && app["status"].is_number_integer()) {
                status = &app["status"];
            }
        }
        return status ? status->get<std::int64_t>() : notDetermined;
    } catch (const SimulatorStateError&) {
        // The settings could not be read: as if the user had not decided yet.
        return notDetermined;
    }
}

DesktopNotification SimulatedNotificationCenter::desktopNotification(
    const NotificationRequest& request, const std::optional<std::vector<std::string>>& capabilities) const {
    const NotificationContent& content = request.content;
    // Titles, paths and names are outside input. Only a service that says it reads no body markup gets
    // the body as it is; one that did not answer may read markup, so it gets entities.
    const bool readsMarkup = !capabilities || std::find(capabilities->begin(), capabilities->end(),
                                                        "body-markup") != capabilities->end();
    DesktopNotification notification;
    notification.appName = applicationName_;
    notification.summary = content.title;
    notification.body = readsMarkup ? escapeBodyMarkup(content.body) : content.body;
    // Actions go in key/label pairs; "default" is the key the desktop protocol invokes when the
    // notification itself is clicked.
    notification.actions = {"default", ""};
    notification.hints[categoryHint] = content.categoryIdentifier;
    notification.hints[threadHint] = content.threadIdentifier;
    if (content.defaultSound) {
        notification.hints["sound-name"] = defaultSoundName;
    }
    return notification;
}

std::optional<std::string> SimulatedNotificationCenter::add(const NotificationRequest& request) {
    std::optional<std::uint32_t> id;
    std::optional<std::string> error;
    if (!service_ || !service_->isAvailable()) {
        error = std::string(unavailableText);
    } else {
        // Capabilities are asked again on each add, so the escaping follows whatever the service
        // reports now.
        auto sent = service_->notify(desktopNotification(request, service_->capabilities()));
        if (const auto* given = std::get_if<std::uint32_t>(&sent)) {
            id = *given;
            // Only an id from a successful delivery is remembered, and it is the key clicked()
            // matches against.
            delivered_->remember(*given, NotificationResponse{request.identifier, request.content.userInfo});
        } else {
            error = std::get<std::string>(std::move(sent));
        }
    }
    // Successes and failures both get a line; "delivered" is null when no id was given.
    if (!root_->isIdentity()) {
        Json line = Json::object();
        line["identifier"] = request.identifier;
        line["title"] = request.content.title;
        line["body"] = request.content.body;
        line["categoryIdentifier"] = request.content.categoryIdentifier;
        line["threadIdentifier"] = request.content.threadIdentifier;
        line["userInfo"] = userInfoJson(request.content.userInfo);
        line["sound"] = request.content.defaultSound ? Json("default") : Json(nullptr);
        line["delivered"] = id ? Json(*id) : Json(nullptr);
        if (error) {
            line["error"] = *error;
        }
        SimulatorState::appendLine(*root_, recordFileName, line);
    }
    return error;
}

void SimulatedNotificationCenter::setResponseHandler(
    std::function<void(const NotificationResponse&)> handler) {
    // Taking the same mutex as clicked() means a click sees either the old handler or the new one,
    // never a half-assigned one.
    const std::lock_guard lock(delivered_->mutex);
    delivered_->handler = std::move(handler);
}

}  // namespace velmora::platform
