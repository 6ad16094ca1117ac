/*
 * Shows one application's permission group through a GrantsDetailForm. It builds the identity
 * block (icon, name, bundle identifier, signing, path, presence) and hands it to the form with the
 * grants and a factory for the autostart section. The factory captures this and reads group_ when
 * the form calls it. Both it and the identity block depend on group_ being assigned first in
 * setGroup. Clicking an autostart entry opens the autostart section through the window model and
 * focuses that item there. The form's link requests are re-emitted unchanged as this widget's
 * openURLRequested.
 */
#include "Velmora/Screens/PermissionAppDetailView.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Ostrakit/Presentation/RecordStatus.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/PathText.hpp"
#include "Velmora/Components/SigningLabel.hpp"
#include "Velmora/Screens/AutostartItemRow.hpp"
#include "Velmora/Screens/GrantsDetailForm.hpp"
#include "Velmora/Screens/PermissionStyle.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

namespace velmora::app {

namespace {

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = PlainText::label(text, parent);
    // Used for the bundle identifier, so it can be selected and copied with either mouse or
    // keyboard.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

}  // namespace

PermissionAppDetailView::PermissionAppDetailView(const PermissionsEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    setObjectName(QStringLiteral("permissionAppDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new GrantsDetailForm(environment_, QStringLiteral("Berechtigungen"), GrantSubject::service, this);
    connect(form_, &GrantsDetailForm::openURLRequested, this, &PermissionAppDetailView::openURLRequested);
    layout->addWidget(form_);
}

std::optional<QString> PermissionAppDetailView::presenceText(ostrakit::Presence presence) {
    // A present app yields no text, which keeps the "Auf dem Mac" row out of the identity block.
    if (presence == ostrakit::Presence::present) {
        return std::nullopt;
    }
    return PlainText::from(ostrakit::RecordStatus::text(presence));
}

void PermissionAppDetailView::setGroup(const ostrakit::AppGroup& group) {
    group_ = group;
    // The grants are copied, so the form can take its vector by move while group_ keeps its own.
    std::vector<ostrakit::PermissionGrant> grants(group_.grants.begin(), group_.grants.end());
    form_->setContent(makeIdentityBlock(), std::move(grants),
                      [this](const ostrakit::PresentationSnapshot& presentation, QWidget* parent) {
                          return makeAutostartSection(presentation, parent);
                      });
}

QWidget* PermissionAppDetailView::makeIdentityBlock() {
    const ostrakit::AppIdentity& app = group_.app;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("identityBlock"));
    auto* rows = new QFormLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    auto* identity = new QWidget(block);
    auto* line = new QHBoxLayout(identity);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The 48-point icon comes from the environment's shared icon cache.
    line->addWidget(new AppIconView(*environment_.icons, app, 48, identity));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = PlainText::label(PlainText::isolated(app.displayName), identity);
    name->setObjectName(QStringLiteral("appName"));
    PermissionStyle::paneTitle(name);
    names->addWidget(name);
    // Without a bundle identifier only the name stands beside the icon.
    if (app.bundleID) {
        auto* bundle = selectable(PlainText::isolated(*app.bundleID), identity);
        bundle->setObjectName(QStringLiteral("bundleID"));
        Palette::dim(bundle);
        names->addWidget(bundle);
    }
    line->addLayout(names, 1);
    rows->addRow(identity);

    // Qt's addRow with a text makes the title after the value it names, and a reader meets a row's parts
    // in the order they were made: the title is made first.
    const auto addRow = [&](const QString& title, const std::function<QWidget*()>& makeValue) {
        auto* label = new QLabel(title, block);
        QWidget* value = makeValue();
        // The buddy ties the title to its field, so a mnemonic in the title moves focus to the
        // field.
        label->setBuddy(value);
        rows->addRow(label, value);
    };
    addRow(QStringLiteral("Signatur"), [&] { return new SigningLabel(app.signing, block); });
    // The "Pfad" row appears only when the identity has a path.
    if (app.path) {
        addRow(QStringLiteral("Pfad"), [&] {
            auto* path = new PathText(PlainText::isolated(*app.path), block);
            path->setObjectName(QStringLiteral("pathText"));
            return path;
        });
    }
    if (const auto presence = presenceText(app.presence)) {
        addRow(QStringLiteral("Auf dem Mac"), [&] {
            auto* label = PlainText::label(*presence, block);
            label->setObjectName(QStringLiteral("presenceText"));
            return label;
        });
    }
    return block;
}

QWidget* PermissionAppDetailView::makeAutostartSection(const ostrakit::PresentationSnapshot& presentation,
                                                       QWidget* parent) {
    if (group_.autostartItems.empty()) {
        // With no autostart items, no section is made and nullptr is returned.
        return nullptr;
    }
    auto* part = new QWidget(parent);
    part->setObjectName(QStringLiteral("autostartSection"));
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(PermissionStyle::sectionTitle(QStringLiteral("Autostart"), part));
    for (const ostrakit::AutostartItem& item : group_.autostartItems) {
        QPushButton* entry =
            AutostartItemRow::linkButton(item, presentation.badges.badges(item.id()), environment_.icons, part);
        entry->setObjectName(QStringLiteral("autostartEntry"));
        // The identifier is copied into the click handler, so a click does not depend on group_
        // after a later setGroup.
        const std::string id = item.id();
        connect(entry, &QPushButton::clicked, this, [this, id] { showInAutostart(id); });
        column->addWidget(entry);
    }
    return part;
}

void PermissionAppDetailView::showInAutostart(const std::string& itemID) {
    // Opening the section clears the focus, so the item is focused afterwards.
    environment_.window->show(MainSection::autostart, false);
    environment_.window->setFocusedRecordID(itemID);
}

}  // namespace velmora::app
