/*
 * Builds the detail pane of one autostart item once, in its constructor: header, actions section,
 * details section and an optional hints section, stacked in a column inside a vertical-only scroll
 * area. After construction only refreshActions changes anything, toggling button enablement and
 * the running indicator from the screen model. detailRows, hintTexts and sectionNames read the
 * built widgets back through their object names and the "detailText" property, so those names and
 * that property must stay in step with the builders.
 */
#include "Velmora/Screens/AutostartDetailView.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/ButtonLook.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/AutostartStatusRow.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/HintLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PathText.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/RecordBadgesRow.hpp"
#include "Velmora/Components/RecordHints.hpp"
#include "Velmora/Components/ScrollPane.hpp"
#include "Velmora/Components/SigningLabel.hpp"
#include "Velmora/Screens/AutostartDetailContent.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Screens/AutostartScreenModel.hpp"

namespace velmora::app {

AutostartDetailView::AutostartDetailView(const ostrakit::AutostartItem& item, AutostartScreenModel* model,
                                         AppIconCache* icons, QWidget* parent)
    : QWidget(parent), item_(item), model_(model) {
    setObjectName(QStringLiteral("autostartDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    ScrollPane::setUp(scroll);
    // With horizontal scrolling off, the column is held to the viewport's width, so long titles
    // and paths wrap or elide instead of widening the pane.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // form_ must exist before the section builders run, because each parents its widgets to it; it
    // is handed to the scroll area only once its column is filled.
    form_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The sections are added in this order, and sectionNames reports form_'s children in creation
    // order, so this order is what it returns.
    column->addWidget(header(icons));
    column->addWidget(actionsSection());
    column->addWidget(detailsSection(icons));
    // hintsSection returns null when there is nothing to say, and then the pane simply has no
    // hints section.
    if (auto* hints = hintsSection()) {
        column->addWidget(hints);
    }
    column->addStretch(1);
    scroll->setWidget(form_);
}

QWidget* AutostartDetailView::header(AppIconCache* icons) {
    auto* header = new QWidget(form_);
    header->setObjectName(QStringLiteral("autostartHeaderSection"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new AutostartItemIcon(item_, 48, icons, header), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = PlainText::label(PlainText::isolated(item_.label), header);
    title->setObjectName(QStringLiteral("autostartDetailTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setWordWrap(true);
    QFont titleFont = title->font();
    // The title is enlarged relative to the inherited font, e.g. a 13 pt base becomes 19.5 pt, so
    // it scales with the system font.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    auto* line = PlainText::label(AutostartDetailContent::headerLine(item_), header);
    line->setObjectName(QStringLiteral("autostartDetailHeaderLine"));
    Palette::dim(line);
    column->addWidget(line);
    auto* capsules = new QHBoxLayout;
    capsules->setSpacing(4);
    capsules->addWidget(new AutostartStatusRow(ostrakit::statuses(item_), header));
    capsules->addWidget(new RecordBadgesRow(model_->badges(item_), header));
    capsules->addStretch(1);
    column->addLayout(capsules);
    row->addLayout(column, 1);
    return header;
}

QGroupBox* AutostartDetailView::actionsSection() {
    auto* section = new QGroupBox(PlainText::buttonText(QStringLiteral("Aktionen")), form_);
    section->setObjectName(QStringLiteral("autostartActionsSection"));
    // actions_ and running_ must be set before refreshActions at the end of this method, which
    // looks buttons up under actions_ and shows or hides running_.
    actions_ = section;
    auto* row = new QHBoxLayout(section);
    row->setSpacing(8);
    const auto actions = model_->actionsFor(item_);
    if (actions.isAvailable) {
        auto* toggle = new QPushButton(PlainText::buttonText(actions.toggleTitle), section);
        toggle->setObjectName(QStringLiteral("autostartToggleButton"));
        // The action is copied into the lambda when the pane is built. This relies on an available
        // result carrying both toggle and removal, as AutostartDetailContent::actions produces;
        // pressing only emits the request, confirmation happens in the screen.
        connect(toggle, &QPushButton::clicked, this, [this, action = *actions.toggle] { emit actionRequested(action); });
        row->addWidget(toggle);
        auto* remove = new QPushButton(
            PlainText::buttonText(QString::fromUtf8(AutostartDetailContent::removeTitle)), section);
        remove->setObjectName(QStringLiteral("autostartRemoveButton"));
        ButtonLook::destructive(remove);
        connect(remove, &QPushButton::clicked, this, [this, action = *actions.removal] { emit actionRequested(action); });
        row->addWidget(remove);
        row->addStretch(1);
    } else {
        auto* hint = new HintLabel(actions.reason, "lock", Palette::secondaryText(), section);
        hint->setObjectName(QStringLiteral("autostartReadOnlyHint"));
        row->addWidget(hint, 1);
        if (actions.settingsURL) {
            row->addSpacing(8);
            auto* open = new QPushButton(
                PlainText::buttonText(QString::fromUtf8(AutostartDetailContent::settingsButtonTitle)),
                section);
            open->setObjectName(QStringLiteral("autostartSettingsButton"));
            // Captures the model pointer and a copy of the URL rather than the view, so the click
            // handler needs nothing else from the pane.
            connect(open, &QPushButton::clicked, this, [model = model_, url = *actions.settingsURL] { model->openURL(url); });
            row->addWidget(open);
        }
    }
    running_ = new BusyIndicator(16, section);
    running_->setObjectName(QStringLiteral("autostartRunningIndicator"));
    running_->setAccessibleName(QString::fromUtf8(AutostartDetailContent::runningLabel));
    row->addWidget(running_);
    refreshActions();
    return section;
}

void AutostartDetailView::refreshActions() {
    const bool canStart = model_->canStartAction();
    // Buttons are found by object name; in the read-only state neither exists, findChild returns
    // null and only the indicator is updated.
    for (const char* name : {"autostartToggleButton", "autostartRemoveButton"}) {
        if (auto* button = actions_->findChild<QPushButton*>(QString::fromLatin1(name))) {
            button->setEnabled(canStart);
        }
    }
    // The indicator shows only while the running action belongs to this item; when nothing runs,
    // or another item's action runs, it stays hidden.
    running_->setVisible(model_->runningRecordID() == item_.id());
}

QGroupBox* AutostartDetailView::detailsSection(AppIconCache* icons) {
    auto* section = new QGroupBox(PlainText::buttonText(QStringLiteral("Details")), form_);
    section->setObjectName(QStringLiteral("autostartDetailsSection"));
    auto* form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const auto& row : AutostartDetailContent::detailRows(item_)) {
        // Made before its value: a reader meets a row's parts in the order they were made.
        auto* title = new QLabel(row.title, section);
        title->setObjectName(QStringLiteral("detailTitle"));
        QWidget* value = nullptr;
        if (row.isOwner) {
            value = new QWidget(section);
            auto* line = new QHBoxLayout(value);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            if (icons) {
                // Without an icon cache the owner row shows only its text. item_.owner is
                // dereferenced here because detailRows emits an owner row only when the owner is
                // set.
                line->addWidget(new AppIconView(*icons, *item_.owner, 16, value));
            }
            auto* text = PlainText::label(row.value, value);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1);
        } else if (row.isPath) {
            value = new PathText(row.value, section);
        } else if (row.isSigning) {
            // Uses the item's signing value directly rather than the row text; detailRows adds a
            // signing row only when programSigning is set.
            value = new SigningLabel(*item_.programSigning, section);
        } else {
            value = PlainText::label(row.value, section);
        }
        // The row's text as the pane states it, for reading it back whatever draws it.
        value->setProperty("detailText", row.value);
        value->setObjectName(QStringLiteral("detailValue"));
        // Title then value per row, so row i of the form corresponds to the i-th entry of
        // AutostartDetailContent::detailRows.
        form->addRow(title, value);
    }
    return section;
}

QGroupBox* AutostartDetailView::hintsSection() {
    const auto& snapshot = model_->presentation();
    // With no presentation snapshot there are no findings or cleanup hints to show, so the section
    // is omitted.
    if (!snapshot) {
        return nullptr;
    }
    const auto id = item_.id();
    const auto& findings = snapshot->findings(id);
    const auto* cleanup = snapshot->cleanupHint(id);
    if (findings.empty() && !cleanup) {
        return nullptr;
    }
    auto* section = new QGroupBox(PlainText::buttonText(QStringLiteral("Hinweise")), form_);
    section->setObjectName(QStringLiteral("autostartHintsSection"));
    auto* column = new QVBoxLayout(section);
    column->setSpacing(6);
    RecordHints::addTo(column, section, findings,
                       cleanup ? std::optional<ostrakit::CleanupHint>(*cleanup) : std::nullopt);
    return section;
}

std::vector<std::pair<QString, QString>> AutostartDetailView::detailRows() const {
    std::vector<std::pair<QString, QString>> rows;
    auto* section = form_->findChild<QGroupBox*>(QStringLiteral("autostartDetailsSection"));
    // The cast relies on detailsSection having given this section a QFormLayout; each row's title
    // is the QLabel made there.
    auto* form = static_cast<QFormLayout*>(section->layout());
    for (int i = 0; i < form->rowCount(); ++i) {
        auto* title = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
        auto* value = form->itemAt(i, QFormLayout::FieldRole)->widget();
        // The value comes from the "detailText" property rather than the widget, so path, signing
        // and owner rows report the same string the content produced.
        rows.emplace_back(title->text(), value->property("detailText").toString());
    }
    return rows;
}

QStringList AutostartDetailView::hintTexts() const {
    QStringList texts;
    // Returns an empty list when the pane has no hints section; findChildren searches recursively,
    // so hints nested in sub-widgets are included.
    if (auto* section = form_->findChild<QGroupBox*>(QStringLiteral("autostartHintsSection"))) {
        for (const auto* hint : section->findChildren<HintLabel*>()) {
            texts << hint->text();
        }
    }
    return texts;
}

QStringList AutostartDetailView::sectionNames() const {
    QStringList names;
    for (const auto* child : form_->children()) {
        // form_'s column layout is also a child of form_ but not a widget, so the cast filters it
        // out and only sections are named.
        if (const auto* widget = qobject_cast<const QWidget*>(child)) {
            names << widget->objectName();
        }
    }
    return names;
}

}  // namespace velmora::app
