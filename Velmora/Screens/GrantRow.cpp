/*
 * Builds one grant's row widget from a GrantRowContent worked out once in the constructor, and
 * afterwards only switches its action controls. The constructor asks the environment's policy for
 * the grant's availability, treating a missing policy as available, and the app model for the
 * current presentation snapshot, using an empty one when there is none, so a row can be built
 * before any data has arrived. The icon sits left of a column holding the title line, the detail
 * caption, the hints and the action line. Clicks become signals carrying the grant or the settings
 * link. refreshActions runs at the end of construction with no running action and starting
 * disallowed, so a new row's reset button starts disabled until its owner refreshes it.
 */
#include "Velmora/Screens/GrantRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Records/ActionPolicy.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/RecordHints.hpp"
#include "Velmora/Components/ServiceIconView.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Desktop/DecorationFreeAccessible.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

namespace {

// Side length of the icon, the same for service and app icons.
constexpr int iconSize = 24;

}  // namespace

GrantRow::GrantRow(ostrakit::PermissionGrant grant, GrantSubject subject, const PermissionsEnvironment& environment,
                   QWidget* parent)
    : QWidget(parent), grant_(std::move(grant)), environment_(environment) {
    // The icon only pictures what the title names.
    DecorationFreeAccessible::install<GrantRow, QAccessible::Client>();
    setObjectName(QStringLiteral("grantRow"));
    // Never squeezed below what its lines and buttons need: a long pane scrolls instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const auto& presentation = environment_.appModel->presentation();
    const ostrakit::ActionAvailability availability =
        environment_.policy ? environment_.policy->availability(grant_) : ostrakit::ActionAvailability::available();
    // content_ is computed only here; nothing later rebuilds it, so a new snapshot needs a new
    // row.
    content_ = GrantRowContent::make(grant_, subject, presentation ? *presentation : ostrakit::PresentationSnapshot{},
                                     availability);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    QWidget* icon = nullptr;
    // A row that names the service shows the service's icon; a row that names the app shows the
    // client's icon from the environment's icon source.
    if (subject == GrantSubject::service) {
        icon = new ServiceIconView(ostrakit::PermissionService::forID(grant_.service), iconSize, this);
    } else {
        icon = new AppIconView(*environment_.icons, grant_.client, iconSize, this);
    }
    icon->setObjectName(QStringLiteral("grantIcon"));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    row->addLayout(lines, 1);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* title = PlainText::label(content_.title, this);
    title->setObjectName(QStringLiteral("grantTitle"));
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    titleLine->addWidget(title);
    titleLine->addWidget(new RecordBadgesRow(content_.badges, this));
    // The stretch pushes the state word to the right edge; the fixed 8 pixels keep it apart from
    // the badges when the title is long.
    titleLine->addStretch(1);
    titleLine->addSpacing(8);
    auto* state = PlainText::label(content_.stateText, this);
    state->setObjectName(QStringLiteral("grantState"));
    // The state word is coloured by the tone that make derived from the grant's auth value.
    Palette::setTextColor(state, Palette::tone(content_.stateTone));
    titleLine->addWidget(state);
    lines->addLayout(titleLine);

    auto* detail = PlainText::label(content_.detailLine, this);
    detail->setObjectName(QStringLiteral("grantDetail"));
    PermissionStyle::caption(detail);
    lines->addWidget(detail);

    // Finding and cleanup lines go between the detail caption and the action line.
    RecordHints::addTo(lines, this, content_.findings, content_.cleanupHint);

    auto* actionLine = new QHBoxLayout;
    actionLine->setContentsMargins(0, 2, 0, 0);
    actionLine->setSpacing(8);
    if (content_.lockReason) {
        // A refused reset shows its reason in its place; a long reason wraps within the line.
        auto* lock = new HintLabel(*content_.lockReason, "lock", Palette::secondaryText(), this);
        lock->setObjectName(QStringLiteral("lockHint"));
        actionLine->addWidget(lock, 0, Qt::AlignVCenter);
    } else {
        reset_ = new QPushButton(PlainText::buttonText(QStringLiteral("Zurücksetzen …")), this);
        reset_->setObjectName(QStringLiteral("resetButton"));
        reset_->setAutoDefault(false);
        connect(reset_, &QPushButton::clicked, this, [this] { emit resetRequested(grant_); });
        actionLine->addWidget(reset_);
    }
    if (content_.settingsURL) {
        settings_ =
            new QPushButton(PlainText::buttonText(QStringLiteral("In Systemeinstellungen öffnen")), this);
        settings_->setObjectName(QStringLiteral("settingsButton"));
        settings_->setAutoDefault(false);
        // Dereferencing is sound here: the button only exists when settingsURL is set, and
        // content_ does not change after construction.
        connect(settings_, &QPushButton::clicked, this, [this] { emit openURLRequested(*content_.settingsURL); });
        actionLine->addWidget(settings_);
    }
    // The spinner is created in every case, lock line or not, because refreshActions always
    // touches progress_.
    progress_ = new BusyIndicator(14, this);
    progress_->setObjectName(QStringLiteral("grantProgress"));
    progress_->setAccessibleName(QStringLiteral("Aktion läuft"));
    actionLine->addWidget(progress_);
    actionLine->addStretch(1);
    lines->addLayout(actionLine);

    // Starts with no running action and starting disallowed: the reset button is disabled and the
    // spinner hidden until the owner passes the runner's state.
    refreshActions(std::nullopt, false);
}

void GrantRow::refreshActions(const std::optional<std::string>& runningRecordID, bool canStartAction) {
    // reset_ is null when a lock reason took the button's place; then only the spinner follows the
    // runner.
    if (reset_ != nullptr) {
        reset_->setEnabled(canStartAction);
    }
    // An empty optional never equals an id, so with nothing running every spinner is hidden.
    progress_->setVisible(runningRecordID == grant_.id());
}

}  // namespace velmora::app
