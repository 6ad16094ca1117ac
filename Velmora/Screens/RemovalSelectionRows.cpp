#include "Velmora/Screens/RemovalSelectionRows.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Ostrakit/Records/PermissionCatalog.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

namespace {

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = PlainText::label(text, parent);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    label->setWordWrap(true);
    Palette::dim(label);
    return label;
}

}  // namespace

RemovalSelectionRows::RemovalSelectionRows(Read read, Write write, QWidget* parent)
    : QWidget(parent), read_(std::move(read)), write_(std::move(write)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

QString RemovalSelectionRows::serviceTitle(const ostrakit::PermissionGrant& grant) {
    QString title = PlainText::from(ostrakit::PermissionService::forID(grant.service).displayName);
    if (grant.target) {
        title += QStringLiteral(" → ") + PlainText::from(*grant.target);
    }
    return title;
}

void RemovalSelectionRows::addHeader(const QString& title, const QString& trailing) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("selectionHeader"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* titleLabel = PlainText::label(title, line);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    if (!trailing.isEmpty()) {
        auto* trailingLabel = PlainText::label(trailing, line);
        Palette::dim(trailingLabel);
        layout->addWidget(trailingLabel);
    }
    line->setAccessibleName(trailing.isEmpty() ? title : title + QStringLiteral(", ") + trailing);
    layout_->addWidget(line);
}

void RemovalSelectionRows::addLeftover(const ostrakit::LeftoverRow& row, std::string_view kindTitle) {
    const QString kind = PlainText::from(kindTitle);
    addRow(row.candidate.path, PlainText::from(row.pathText), kind + QStringLiteral(" · ") + PlainText::from(row.sizeText),
           row.isPreselected ? QString() : PlainText::from(row.confidenceText),
           row.note ? PlainText::from(*row.note) : QString(), {},
           kind + QStringLiteral(", ") + PlainText::from(row.accessibilityLabel));
}

void RemovalSelectionRows::addLeftoverSections(const std::vector<ostrakit::LeftoverSection>& sections) {
    for (const ostrakit::LeftoverSection& section : sections) {
        addHeader(PlainText::from(section.title()), PlainText::from(section.sizeText));
        for (const ostrakit::LeftoverRow& row : section.rows) {
            addLeftover(row, section.title());
        }
    }
}

void RemovalSelectionRows::addGrant(const ostrakit::PermissionGrant& grant,
                                    const ostrakit::ActionAvailability& availability) {
    const QString title = serviceTitle(grant);
    const QString reason = availability.readOnlyReason
                               ? PlainText::from(ostrakit::description(*availability.readOnlyReason))
                               : QString();
    addRow(std::string(grant.id()), title, PlainText::from(grant.client.displayName), {}, {}, reason,
           title + QStringLiteral(", ") + PlainText::from(grant.client.displayName));
}

void RemovalSelectionRows::addAutostartItem(const ostrakit::AutostartItem& item,
                                            const ostrakit::ActionAvailability& availability) {
    const QString title = PlainText::from(item.label);
    const QString detail = item.owner ? PlainText::from(item.owner->displayName)
                                      : (item.program ? PlainText::from(*item.program) : QString());
    const QString reason = availability.readOnlyReason
                               ? PlainText::from(ostrakit::description(*availability.readOnlyReason))
                               : QString();
    addRow(std::string(item.id()), title, detail, {}, {}, reason,
           detail.isEmpty() ? title : title + QStringLiteral(", ") + detail);
}

void RemovalSelectionRows::addWidget(QWidget* widget) {
    widget->setParent(this);
    layout_->addWidget(widget);
}

QCheckBox* RemovalSelectionRows::addRow(const std::string& id, const QString& title, const QString& detail,
                                        const QString& badge, const QString& note, const QString& disabledReason,
                                        const QString& accessibleName) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("selectionRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("selectionCheckBox"));
    box->setProperty("recordID", QString::fromStdString(id));
    box->setAccessibleName(accessibleName);
    layout->addWidget(box, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    auto* titleLabel = PlainText::label(title, row);
    titleLabel->setWordWrap(true);
    titleLine->addWidget(titleLabel, 1);
    if (!badge.isEmpty()) {
        auto* badgeLabel = captionLabel(badge, row);
        badgeLabel->setObjectName(QStringLiteral("selectionBadge"));
        titleLine->addWidget(badgeLabel);
    }
    column->addLayout(titleLine);
    if (!detail.isEmpty()) {
        column->addWidget(captionLabel(detail, row));
    }
    if (!note.isEmpty()) {
        column->addWidget(captionLabel(note, row));
    }
    if (!disabledReason.isEmpty()) {
        auto* reason = captionLabel(disabledReason, row);
        reason->setObjectName(QStringLiteral("selectionDisabledReason"));
        column->addWidget(reason);
        box->setEnabled(false);
    }
    layout->addLayout(column, 1);
    connect(box, &QCheckBox::toggled, this, [this, id](bool checked) {
        ostrakit::RemovalSelection selection = read_();
        if (selection.contains(id) != checked) {
            selection.set(id, checked);
            write_(std::move(selection));
        }
    });
    layout_->addWidget(row);
    boxes_.emplace_back(id, box);
    box->setChecked(read_().contains(id));
    return box;
}

QCheckBox* RemovalSelectionRows::checkBox(const std::string& id) const {
    for (const auto& [key, box] : boxes_) {
        if (key == id) {
            return box;
        }
    }
    return nullptr;
}

std::vector<std::string> RemovalSelectionRows::identifiers() const {
    std::vector<std::string> ids;
    for (const auto& entry : boxes_) {
        ids.push_back(entry.first);
    }
    return ids;
}

void RemovalSelectionRows::refresh() {
    const ostrakit::RemovalSelection& selection = read_();
    for (const auto& [id, box] : boxes_) {
        const QSignalBlocker quiet(box);
        box->setChecked(selection.contains(id));
    }
}

}  // namespace velmora::app
