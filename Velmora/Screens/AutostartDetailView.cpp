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
#include "Ostrakit/Presentation/RecordStatus.hpp"
#include "Velmora/Components/AppIconView.hpp"
#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Screens/AutostartDetailContent.hpp"
#include "Velmora/Screens/AutostartItemIcon.hpp"
#include "Velmora/Screens/AutostartScreenModel.hpp"
#include "Velmora/Screens/AutostartInterim.hpp"

namespace velmora::app {

namespace {

// A symbol before a wrapping caption-sized text.
QWidget* hintLabel(const QString& text, std::string_view symbol, const QColor& color, QWidget* parent) {
    auto* hint = new QWidget(parent);
    hint->setObjectName(QStringLiteral("hintLabel"));
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(symbol, color, 14, hint), 0, Qt::AlignTop);
    auto* label = PlainText::label(text, hint);
    label->setObjectName(QStringLiteral("hintText"));
    label->setWordWrap(true);
    Palette::dim(label);
    row->addWidget(label, 1);
    return hint;
}

// A selectable path over at most two lines.
QLabel* pathText(const QString& path, QWidget* parent) {
    auto* label = PlainText::label(path, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    label->setToolTip(PlainText::toolTip(path));
    return label;
}

}  // namespace

AutostartDetailView::AutostartDetailView(const ostrakit::AutostartItem& item, AutostartScreenModel* model,
                                         AppIconCache* icons, QWidget* parent)
    : QWidget(parent), item_(item), model_(model) {
    setObjectName(QStringLiteral("autostartDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    form_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(header(icons));
    column->addWidget(actionsSection());
    column->addWidget(detailsSection(icons));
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
    auto* title = PlainText::label(PlainText::from(item_.label), header);
    title->setObjectName(QStringLiteral("autostartDetailTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->setWordWrap(true);
    QFont titleFont = title->font();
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
    capsules->addWidget(new interim::AutostartStatusRow(ostrakit::statuses(item_), header));
    capsules->addWidget(new interim::RecordBadgesRow(model_->badges(item_), header));
    capsules->addStretch(1);
    column->addLayout(capsules);
    row->addLayout(column, 1);
    return header;
}

QGroupBox* AutostartDetailView::actionsSection() {
    auto* section = new QGroupBox(QStringLiteral("Aktionen"), form_);
    section->setObjectName(QStringLiteral("autostartActionsSection"));
    auto* row = new QHBoxLayout(section);
    row->setSpacing(8);
    const auto actions = model_->actionsFor(item_);
    if (actions.isAvailable) {
        auto* toggle = new QPushButton(actions.toggleTitle, section);
        toggle->setObjectName(QStringLiteral("autostartToggleButton"));
        toggle->setEnabled(model_->canStartAction());
        connect(toggle, &QPushButton::clicked, this, [this, action = *actions.toggle] { emit actionRequested(action); });
        row->addWidget(toggle);
        auto* remove = new QPushButton(QString::fromUtf8(AutostartDetailContent::removeTitle), section);
        remove->setObjectName(QStringLiteral("autostartRemoveButton"));
        remove->setEnabled(model_->canStartAction());
        Palette::setTextColor(remove, Palette::red());
        connect(remove, &QPushButton::clicked, this, [this, action = *actions.removal] { emit actionRequested(action); });
        row->addWidget(remove);
    } else {
        auto* hint = hintLabel(actions.reason, "lock", Palette::secondaryText(), section);
        hint->setObjectName(QStringLiteral("autostartReadOnlyHint"));
        row->addWidget(hint, 1);
        if (actions.settingsURL) {
            row->addSpacing(8);
            auto* open = new QPushButton(QString::fromUtf8(AutostartDetailContent::settingsButtonTitle), section);
            open->setObjectName(QStringLiteral("autostartSettingsButton"));
            connect(open, &QPushButton::clicked, this, [model = model_, url = *actions.settingsURL] { model->openURL(url); });
            row->addWidget(open);
        }
    }
    if (model_->runningRecordID() == item_.id()) {
        auto* busy = new BusyIndicator(16, section);
        busy->setObjectName(QStringLiteral("autostartRunningIndicator"));
        busy->setAccessibleName(QString::fromUtf8(AutostartDetailContent::runningLabel));
        row->addWidget(busy);
    }
    row->addStretch(1);
    return section;
}

QGroupBox* AutostartDetailView::detailsSection(AppIconCache* icons) {
    auto* section = new QGroupBox(QStringLiteral("Details"), form_);
    section->setObjectName(QStringLiteral("autostartDetailsSection"));
    auto* form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const auto& row : AutostartDetailContent::detailRows(item_)) {
        QWidget* value = nullptr;
        if (row.isOwner) {
            value = new QWidget(section);
            auto* line = new QHBoxLayout(value);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            if (icons) {
                line->addWidget(new AppIconView(*icons, *item_.owner, 16, value));
            }
            auto* text = PlainText::label(row.value, value);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setObjectName(QStringLiteral("detailValue"));
            line->addWidget(text, 1);
        } else if (row.isPath) {
            value = pathText(row.value, section);
        } else if (row.isSigning) {
            auto* label = PlainText::label(row.value, section);
            Palette::setTextColor(label, Palette::tone(ostrakit::RecordStatus::tone(*item_.programSigning)));
            value = label;
        } else {
            value = PlainText::label(row.value, section);
        }
        if (auto* label = qobject_cast<QLabel*>(value)) {
            label->setObjectName(QStringLiteral("detailValue"));
        }
        auto* title = new QLabel(row.title, section);
        title->setObjectName(QStringLiteral("detailTitle"));
        form->addRow(title, value);
    }
    return section;
}

QGroupBox* AutostartDetailView::hintsSection() {
    const auto& snapshot = model_->presentation();
    if (!snapshot) {
        return nullptr;
    }
    const auto id = item_.id();
    const auto& findings = snapshot->findings(id);
    const auto* cleanup = snapshot->cleanupHint(id);
    if (findings.empty() && !cleanup) {
        return nullptr;
    }
    auto* section = new QGroupBox(QStringLiteral("Hinweise"), form_);
    section->setObjectName(QStringLiteral("autostartHintsSection"));
    auto* column = new QVBoxLayout(section);
    column->setSpacing(6);
    for (const auto& finding : findings) {
        const auto color = finding.severity == ostrakit::RiskFinding::Severity::high ? Palette::red() : Palette::orange();
        column->addWidget(hintLabel(PlainText::from(finding.message), "exclamationmark.triangle.fill", color, section));
    }
    if (cleanup) {
        column->addWidget(hintLabel(PlainText::from(cleanup->message), "trash", Palette::secondaryText(), section));
    }
    return section;
}

std::vector<std::pair<QString, QString>> AutostartDetailView::detailRows() const {
    std::vector<std::pair<QString, QString>> rows;
    auto* section = form_->findChild<QGroupBox*>(QStringLiteral("autostartDetailsSection"));
    auto* form = static_cast<QFormLayout*>(section->layout());
    for (int i = 0; i < form->rowCount(); ++i) {
        auto* title = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
        auto* field = form->itemAt(i, QFormLayout::FieldRole)->widget();
        auto* value = qobject_cast<QLabel*>(field);
        if (!value) {
            value = field->findChild<QLabel*>(QStringLiteral("detailValue"));
        }
        rows.emplace_back(title->text(), value ? value->text() : QString());
    }
    return rows;
}

QStringList AutostartDetailView::hintTexts() const {
    QStringList texts;
    if (auto* section = form_->findChild<QGroupBox*>(QStringLiteral("autostartHintsSection"))) {
        for (const auto* label : section->findChildren<QLabel*>(QStringLiteral("hintText"))) {
            texts << label->text();
        }
    }
    return texts;
}

QStringList AutostartDetailView::sectionNames() const {
    QStringList names;
    for (const auto* child : form_->children()) {
        if (const auto* widget = qobject_cast<const QWidget*>(child)) {
            names << widget->objectName();
        }
    }
    return names;
}

}  // namespace velmora::app
