#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Ostrakit/Foundation/LaunchAtLogin.hpp"
#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Ostrakit/Monitoring/UNUserNotificationCenterNotifier.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Records/Snapshot.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// The four things Velmora needs from the system, in the checklist's order.
enum class SetupStep { fullDiskAccess, helper, notifications, launchAtLogin };

struct SetupStepInfo {
    // "Festplattenvollzugriff", "Helper", "Benachrichtigungen", "Beim Anmelden starten".
    static std::string_view title(SetupStep step);
    // One sentence on what the step is for.
    static std::string_view explanation(SetupStep step);
    // Full disk access and the helper; without them parts of the system stay unchecked.
    static bool isEssential(SetupStep step);
};

// What the prerequisites model last found out; an absent answer is not known yet.
struct SetupStatus {
    std::optional<bool> fullDiskAccess;
    std::optional<HelperState> helper;
    std::optional<NotificationAuthorization> notifications;
    std::optional<LoginItemStatus> launchAtLogin;

    friend bool operator==(const SetupStatus&, const SetupStatus&) = default;
};

// The four setup steps with their state, text, tone and the action the user can take, and what the rest
// of the app asks of them. Pure.
struct SetupChecklist {
    enum class State { checking, done, open, blocked };

    // What the helper row offers; the same vocabulary as the helper's status elsewhere.
    enum class HelperAction { install, approve, reinstall };

    struct Action {
        struct OpenFullDiskAccessSettings {
            friend bool operator==(const OpenFullDiskAccessSettings&,
                                   const OpenFullDiskAccessSettings&) = default;
        };
        struct Helper {
            HelperAction action = HelperAction::install;
            friend bool operator==(const Helper&, const Helper&) = default;
        };
        struct RequestNotifications {
            friend bool operator==(const RequestNotifications&, const RequestNotifications&) = default;
        };
        struct OpenNotificationSettings {
            friend bool operator==(const OpenNotificationSettings&,
                                   const OpenNotificationSettings&) = default;
        };
        struct OpenLoginItemSettings {
            friend bool operator==(const OpenLoginItemSettings&, const OpenLoginItemSettings&) = default;
        };
        std::variant<OpenFullDiskAccessSettings, Helper, RequestNotifications, OpenNotificationSettings,
                     OpenLoginItemSettings>
            value;

        // "Einstellungen öffnen", "Installieren", "Genehmigen", "Neu installieren", "Erlauben …",
        // "Einstellungen öffnen", "Anmeldeobjekte öffnen".
        std::string_view title() const;

        friend bool operator==(const Action&, const Action&) = default;
    };

    struct Item {
        SetupStep step = SetupStep::fullDiskAccess;
        State state = State::checking;
        std::string text;
        std::optional<PresentationTone> tone;
        std::optional<Action> action;

        SetupStep id() const { return step; }
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::vector<Item> items;

    SetupChecklist() = default;
    explicit SetupChecklist(const SetupStatus& status);

    static Item item(SetupStep step, const SetupStatus& status);
    // The first item of the step.
    std::optional<Item> item(SetupStep step) const;
    // Items of essential steps that are open or blocked, in list order.
    std::vector<Item> attentionItems() const;
    bool areEssentialStepsDone() const;
    std::optional<SetupStep> firstOpenStep() const;
    // Attention items, or a last scan in which a source that depends on the setup failed (the system
    // permission database, the background-task dump).
    bool needsAttention(const Snapshot& snapshot) const;
    // "Festplattenvollzugriff fehlt. Helper: Nicht installiert. Ohne sie bleiben Teile des Systems
    // ungeprüft."; none without attention items.
    std::optional<std::string> attentionSummary() const;

    friend bool operator==(const SetupChecklist&, const SetupChecklist&) = default;
};

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::SetupStep> {
    using T = ostrakit::SetupStep;
    static constexpr std::string_view typeName = "SetupStep";
    static constexpr std::array cases{
        std::pair{T::fullDiskAccess, std::string_view{"fullDiskAccess"}},
        std::pair{T::helper, std::string_view{"helper"}},
        std::pair{T::notifications, std::string_view{"notifications"}},
        std::pair{T::launchAtLogin, std::string_view{"launchAtLogin"}},
    };
};

template <>
struct std::hash<ostrakit::SetupChecklist::Action> {
    std::size_t operator()(const ostrakit::SetupChecklist::Action& value) const;
};

template <>
struct std::hash<ostrakit::SetupChecklist::Item> {
    std::size_t operator()(const ostrakit::SetupChecklist::Item& value) const;
};

template <>
struct std::hash<ostrakit::SetupChecklist> {
    std::size_t operator()(const ostrakit::SetupChecklist& value) const;
};
