#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Ostrakit/Actions/ActionConfirmation.hpp"
#include "Ostrakit/Records/ActionAvailability.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"

namespace velmora::app {

// An autostart action waiting for its confirmation: the item as it was when the button was pressed and
// what is to happen to it.
struct AutostartAction {
    enum class Kind { setEnabled, remove };

    Kind kind = Kind::setEnabled;
    ostrakit::AutostartItem item;
    // The state to set; meaningful for setEnabled only.
    bool enabled = false;

    static AutostartAction setEnabled(ostrakit::AutostartItem item, bool enabled) {
        return {Kind::setEnabled, std::move(item), enabled};
    }
    static AutostartAction remove(ostrakit::AutostartItem item) { return {Kind::remove, std::move(item), false}; }

    ostrakit::ActionConfirmation confirmation() const;

    friend bool operator==(const AutostartAction&, const AutostartAction&) = default;
};

// What the detail pane of an autostart item shows, decided apart from the widgets that draw it.
struct AutostartDetailContent {
    // One labelled fact. `isPath` values are drawn as paths, `isOwner` as the owner's icon and name.
    struct Row {
        QString title;
        QString value;
        bool isPath = false;
        bool isOwner = false;
        bool isSigning = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The controls of the actions section: toggle and removal when the policy allows them, otherwise the
    // reason and, for items System Settings manages, the link into its Login Items pane.
    struct Actions {
        bool isAvailable = false;
        // "Deaktivieren" or "Aktivieren"; empty when read-only.
        QString toggleTitle;
        // The action behind the toggle.
        std::optional<AutostartAction> toggle;
        std::optional<AutostartAction> removal;
        // Read-only only.
        QString reason;
        std::optional<std::string> settingsURL;
        friend bool operator==(const Actions&, const Actions&) = default;
    };

    static constexpr const char* removeTitle = "Entfernen …";
    static constexpr const char* settingsButtonTitle = "In Anmeldeobjekten öffnen";
    static constexpr const char* runningLabel = "Aktion läuft";

    // "Anmeldeobjekt", "LaunchAgent", "LaunchDaemon", "Hintergrundobjekt".
    static QString kindTitle(ostrakit::AutostartKind kind);
    // The kind's title, " · " and the domain's title.
    static QString headerLine(const ostrakit::AutostartItem& item);
    // The owner's name, followed by its bundle identifier in brackets when it has one.
    static QString ownerText(const ostrakit::AppIdentity& owner);
    // The rows of the "Details" section, each present only under its condition.
    static std::vector<Row> detailRows(const ostrakit::AutostartItem& item);
    static Actions actions(const ostrakit::AutostartItem& item, const ostrakit::ActionAvailability& availability);
};

}  // namespace velmora::app
