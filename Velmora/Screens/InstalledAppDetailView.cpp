/*
 * Shows one installed application as a scroll area whose page holds a single column of sections,
 * all torn down and rebuilt whenever setDetail gets a detail or badges that differ from what is
 * shown. rebuild clears every section but the column's trailing stretch, then adds header, removal
 * actions, facts and location, and adds findings, grants and autostart items only when they are
 * non-empty. Each section is inserted just before the stretch, so the on-screen order is the call
 * order. The removal buttons and busy indicator stay reachable through two pointers, so
 * setRunningRecordID can disable or show them while the runner works on this app's path. Row and
 * button clicks set state on the window model or emit revealRequested rather than acting
 * themselves.
 */
#include "Velmora/Screens/InstalledAppDetailView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Ostrakit/History/RecordWords.hpp"
#include "Ostrakit/Presentation/AppTexts.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Presentation/PresentationTone.hpp"
#include "Ostrakit/Presentation/RecordStatus.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/ElidingLabel.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PathText.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/RecordHints.hpp"
#include "Velmora/Components/ScrollPane.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Components/TextStyle.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"
#include "Velmora/Desktop/DecorationFreePart.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Screens/AppsListModel.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"
#include "Velmora/Screens/GrantRowContent.hpp"
#include "Velmora/Screens/InstalledAppRowView.hpp"

namespace velmora::app {

namespace {

// Values can be selected by mouse and by keyboard, so a reader can copy a fact's value out of the
// pane.
QLabel* selectableLabel(const QString& text, QWidget* parent) {
    QLabel* label = PlainText::label(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QString serviceTitle(const ostrakit::PermissionGrant& grant) {
    return PlainText::from(ostrakit::RecordWords::serviceTitle(grant));
}

// A whole row that reacts to a click: a plain button holding a label on the left and content on the
// right, whose children leave the clicks to it.
QPushButton* linkRow(const QString& objectName, const QString& label, QWidget* content, const QString& help,
                     const QString& hint, QWidget* parent) {
    // Flat, with a pointing cursor, so the whole row looks and reacts like a link; the title and
    // content ignore the mouse, so a click anywhere in the row reaches the button.
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setToolTip(help);
    row->setAccessibleName(label);
    row->setAccessibleDescription(hint);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    QLabel* title = PlainText::label(label, row);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(title);
    layout->addStretch(1);
    if (content != nullptr) {
        content->setParent(row);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would take the button's text colour; its own colour is the point.
        content->setForegroundRole(QPalette::WindowText);
        layout->addWidget(content);
    }
    // A push button's size hint comes from its own text and icon, which are empty here, not from
    // the layout placed inside it; without this the row could be squeezed below its label and
    // content.
    row->setMinimumHeight(layout->sizeHint().height());
    return row;
}

}  // namespace

// The column starts with only a stretch, which stays its last item: sections go in before it and
// so pack at the top, and rebuild removes items until just that stretch is left.
InstalledAppDetailView::InstalledAppDetailView(MainWindowModel* window, AppIconCache* icons, QWidget* parent)
    : QScrollArea(parent), window_(window), icons_(icons) {
    setObjectName(QStringLiteral("installedAppDetail"));
    ScrollPane::setUp(this);
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("installedAppDetailPage"));
    column_ = new QVBoxLayout(page_);
    column_->setContentsMargins(20, 16, 20, 16);
    column_->setSpacing(16);
    column_->addStretch(1);
    setWidget(page_);
}

void InstalledAppDetailView::setDetail(const ostrakit::InstalledAppDetail& detail,
                                       std::shared_ptr<const ostrakit::PresentationSnapshot> presentation) {
    // No snapshot yields no badges, so a missing snapshot compares equal to one with no badges for
    // the app.
    const auto badgesOf = [](const std::shared_ptr<const ostrakit::PresentationSnapshot>& snapshot,
                             const std::string& id) {
        return snapshot ? snapshot->badges.badges(id) : std::vector<ostrakit::RecordBadge>{};
    };
    // Unchanged only when the detail is equal by value and the app's own badges are too; a new
    // snapshot that changes only another record's badges leaves the pane as it is.
    const bool same = detail_ && *detail_ == detail &&
                      badgesOf(presentation_, detail.app.path) == badgesOf(presentation, detail.app.path);
    // Stored even when nothing is rebuilt, so the next rebuild draws from the newest snapshot.
    presentation_ = std::move(presentation);
    if (same) {
        return;
    }
    // Another application starts at the top; the same one with new usage details stays where it was.
    const bool otherApp = !detail_ || detail_->app.path != detail.app.path;
    detail_ = detail;
    rebuild();
    if (otherApp) {
        // After rebuild, which puts back the old scroll position; done the other way round, the
        // reset would be overwritten.
        verticalScrollBar()->setValue(0);
    }
}

void InstalledAppDetailView::setRunningRecordID(std::optional<std::string> recordID) {
    runningRecordID_ = std::move(recordID);
    updateBusy();
}

bool InstalledAppDetailView::isBusy() const {
    // Busy only while the runner's running record ID equals this app's path; with no detail or no
    // running record the pane is not busy.
    return detail_ && runningRecordID_ && *runningRecordID_ == detail_->app.path;
}

void InstalledAppDetailView::updateBusy() {
    // Null before the first rebuild with a detail, and after a rebuild without one; busy_ is set
    // and cleared together with it, so this one check covers both.
    if (removalButtons_ == nullptr) {
        return;
    }
    removalButtons_->setEnabled(!isBusy());
    busy_->setVisible(isBusy());
}

QStringList InstalledAppDetailView::sections() const {
    QStringList names;
    // Object names of the sections in column order; the stretch has no widget and is skipped. An
    // app with grants but no findings or autostart items gives header, removalActions, facts,
    // location, grants.
    for (int i = 0; i < column_->count(); ++i) {
        if (QWidget* widget = column_->itemAt(i)->widget()) {
            names << widget->objectName();
        }
    }
    return names;
}

// The box is parented to the page and inserted at count() - 1, just before the stretch; an empty
// title leaves out the heading.
QWidget* InstalledAppDetailView::section(const QString& objectName, const QString& title) {
    auto* box = new QWidget(page_);
    box->setObjectName(objectName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!title.isEmpty()) {
        QLabel* heading = PlainText::label(title, box);
        heading->setObjectName(QStringLiteral("sectionTitle"));
        TextStyle::apply(heading, TextStyle::Kind::headline);
        layout->addWidget(heading);
    }
    column_->insertWidget(column_->count() - 1, box);
    return box;
}

void InstalledAppDetailView::rebuild() {
    // Read before clearing, since emptying the page shrinks it and the scroll bar clamps its
    // value.
    const int scrolled = verticalScrollBar()->value();
    // Every item but the last, the stretch, is taken out; its widget goes to WidgetDisposal and
    // the layout item itself is freed here.
    while (column_->count() > 1) {
        QLayoutItem* item = column_->takeAt(0);
        WidgetDisposal::discard(item->widget());
        delete item;
    }
    // These pointed into widgets just discarded; clearing them keeps updateBusy from touching them
    // when no detail builds new ones.
    removalButtons_ = nullptr;
    busy_ = nullptr;
    if (detail_) {
        addHeader();
        addRemovalActions();
        addFacts();
        addLocation();
        if (!detail_->findings.empty()) {
            addFindings();
        }
        if (!detail_->grants.empty()) {
            addGrants();
        }
        if (!detail_->autostartItems.empty()) {
            addAutostartItems();
        }
    }
    // Applies the current running record to the newly built buttons and indicator.
    updateBusy();
    // New usage details rebuild the pane; the reader stays where they were.
    verticalScrollBar()->setValue(scrolled);
}

void InstalledAppDetailView::addHeader() {
    QWidget* box = section(QStringLiteral("header"), {});
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // section always gives the box a QVBoxLayout, so this cast holds for every section.
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    const auto& app = detail_->app;
    if (icons_ != nullptr) {
        // The icon appears only when an icon cache was given; without one the texts start at the
        // left edge.
        auto* icon = new AppIconView(*icons_, InstalledAppRowView::iconIdentity(app), 48, box);
        icon->setObjectName(QStringLiteral("appIcon"));
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Names and makers come from the bundle and can be of any length, with no space to break at: they
    // wrap anywhere rather than widen the pane, and can still be copied whole.
    auto* name =
        new ElidingLabel(PlainText::isolated(app.name), ElidingLabel::anyNumberOfLines, Qt::ElideNone, box);
    name->setObjectName(QStringLiteral("appName"));
    QFont title = name->font();
    // The name is 1.35 times the base size, so a 13 pt base font gives 17.55 pt.
    title.setPointSizeF(title.pointSizeF() * 1.35);
    title.setWeight(QFont::DemiBold);
    name->setFont(title);
    texts->addWidget(name);
    auto* origin = new ElidingLabel(PlainText::from(ostrakit::AppTexts::originText(app)),
                                    ElidingLabel::anyNumberOfLines, Qt::ElideNone, box);
    origin->setObjectName(QStringLiteral("appOrigin"));
    Palette::dim(origin);
    texts->addWidget(origin);
    // The same path lookup that setDetail compares, so a change in these badges is what triggers a
    // rebuild.
    auto* badges = new RecordBadgesRow(
        presentation_ ? presentation_->badges.badges(app.path) : std::vector<ostrakit::RecordBadge>{}, box);
    badges->setObjectName(QStringLiteral("appBadges"));
    texts->addWidget(badges, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
}

void InstalledAppDetailView::addRemovalActions() {
    QWidget* box = section(QStringLiteral("removalActions"), {});
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    // Both buttons sit in one widget so updateBusy can disable them together while the indicator
    // beside them shows.
    removalButtons_ = new QWidget(box);
    auto* buttons = new QHBoxLayout(removalButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* remove = new QPushButton(PlainText::buttonText(QStringLiteral("App entfernen …")), removalButtons_);
    remove->setObjectName(QStringLiteral("removeAppButton"));
    auto* leftovers =
        new QPushButton(PlainText::buttonText(QStringLiteral("Reste anzeigen")), removalButtons_);
    leftovers->setObjectName(QStringLiteral("showLeftoversButton"));
    // Neither is a default button: Return in the pane must not start a removal.
    remove->setAutoDefault(false);
    leftovers->setAutoDefault(false);
    buttons->addWidget(remove);
    buttons->addWidget(leftovers);
    row->addWidget(removalButtons_);
    busy_ = new BusyIndicator(16, box);
    busy_->setObjectName(QStringLiteral("busyIndicator"));
    busy_->setAccessibleName(QStringLiteral("Aktion läuft"));
    row->addWidget(busy_);
    row->addStretch(1);
    // Reads detail_ when clicked, not when built, and hands the window model a request for the app
    // shown now.
    const auto request = [this](RemovalRequest::Mode mode) {
        window_->setRemovalRequest(RemovalRequest{detail_->app, mode, false});
    };
    connect(remove, &QPushButton::clicked, this, [request] { request(RemovalRequest::Mode::uninstall); });
    connect(leftovers, &QPushButton::clicked, this, [request] { request(RemovalRequest::Mode::leftovers); });
}

void InstalledAppDetailView::addFacts() {
    QWidget* box = section(QStringLiteral("facts"), QStringLiteral("Angaben"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // One row per fact in the detail's order; the row's accessible name comes from the fact, so it
    // is read as one item.
    for (const auto& fact : detail_->facts) {
        auto* row = new DecorationFreePart(box);
        row->setObjectName(QStringLiteral("factRow"));
        row->setAccessibleName(PlainText::from(fact.accessibilityLabel()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        QLabel* label = PlainText::label(PlainText::from(fact.label), row);
        label->setObjectName(QStringLiteral("factLabel"));
        // A fixed minimum width lines the values up in one column; the location's "Pfad" label
        // uses the same 140 so it aligns with the facts.
        label->setMinimumWidth(140);
        Palette::dim(label);
        line->addWidget(label);
        // A symbol appears only for facts that carry a tone, in that tone's colour and icon.
        if (fact.tone) {
            auto* symbol = new SymbolLabel(ostrakit::systemImage(*fact.tone), Palette::tone(*fact.tone), 14, row);
            symbol->setObjectName(QStringLiteral("factSymbol"));
            line->addWidget(symbol);
        }
        QLabel* value = selectableLabel(PlainText::from(fact.value), row);
        value->setObjectName(QStringLiteral("factValue"));
        line->addWidget(value, 1);
        layout->addWidget(row);
    }
    // The signing note is added only when the detail has one, below the facts.
    if (detail_->signingNote) {
        auto* note = new HintLabel(PlainText::from(*detail_->signingNote), "clock", Palette::secondaryText(), box);
        note->setObjectName(QStringLiteral("signingNote"));
        layout->addWidget(note);
    }
}

void InstalledAppDetailView::addLocation() {
    QWidget* box = section(QStringLiteral("location"), QStringLiteral("Ort"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    QLabel* label = PlainText::label(QStringLiteral("Pfad"), box);
    label->setMinimumWidth(140);
    Palette::dim(label);
    row->addWidget(label);
    auto* path = new PathText(PlainText::from(detail_->pathText), box);
    path->setObjectName(QStringLiteral("pathText"));
    row->addWidget(path, 1);
    layout->addLayout(row);
    auto* reveal = new QPushButton(PlainText::buttonText(QStringLiteral("Im Finder zeigen")), box);
    reveal->setObjectName(QStringLiteral("revealButton"));
    reveal->setAutoDefault(false);
    // The raw app path is captured when the row is built, not the displayed path text.
    connect(reveal, &QPushButton::clicked, this,
            [this, path = PlainText::from(detail_->app.path)] { emit revealRequested(path); });
    layout->addWidget(reveal, 0, Qt::AlignLeft);
}

void InstalledAppDetailView::addFindings() {
    QWidget* box = section(QStringLiteral("findings"), QStringLiteral("Hinweise"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    RecordHints::addTo(layout, box, detail_->findings, std::nullopt);
}

void InstalledAppDetailView::addGrants() {
    QWidget* box = section(QStringLiteral("grants"), QStringLiteral("Berechtigungen"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    for (const auto& grant : detail_->grants) {
        // Made without a parent; linkRow reparents it into the row.
        QLabel* state = PlainText::label(GrantRowContent::stateTextOf(grant.authValue));
        state->setObjectName(QStringLiteral("grantState"));
        QPushButton* row = linkRow(QStringLiteral("grantRow"), serviceTitle(grant), state,
                                   QStringLiteral("In „Berechtigungen“ zeigen"),
                                   QStringLiteral("Zeigt die Berechtigung im Bereich „Berechtigungen“."), box);
        // The state's colour comes from the tone of the grant's authorization value and is set
        // once the label sits in its row.
        Palette::setTextColor(state, Palette::tone(ostrakit::RecordStatus::tone(grant.authValue)));
        // The grant ID is captured by value, so the handler does not read detail_; the click
        // switches to permissions, groups them by app, then focuses the grant.
        connect(row, &QPushButton::clicked, this, [this, id = grant.id()] {
            window_->show(MainSection::permissions, false);
            window_->setPermissionsGrouping(PermissionsGrouping::byApp);
            window_->setFocusedRecordID(id);
        });
        layout->addWidget(row);
    }
}

void InstalledAppDetailView::addAutostartItems() {
    QWidget* box = section(QStringLiteral("autostart"), QStringLiteral("Autostart"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    for (const auto& item : detail_->autostartItems) {
        // Badges here are looked up by the item's own ID, not by the app's path.
        QPushButton* row = AutostartItemRow::linkButton(
            item, presentation_ ? presentation_->badges.badges(item.id()) : std::vector<ostrakit::RecordBadge>{},
            icons_, box);
        row->setObjectName(QStringLiteral("autostartRow"));
        row->setAccessibleDescription(QStringLiteral("Zeigt den Eintrag im Bereich „Autostart“."));
        // Switches to the autostart section first, then focuses the item by its captured ID.
        connect(row, &QPushButton::clicked, this, [this, id = item.id()] {
            window_->show(MainSection::autostart, false);
            window_->setFocusedRecordID(id);
        });
        layout->addWidget(row);
    }
}

}  // namespace velmora::app
