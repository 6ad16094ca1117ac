/*
 * Exposes the autostart sections as a two-level tree. The internal id of an index encodes its
 * place: 0 for a section row, the section's position plus one for an item row, so parent() and
 * item() find the section without stored pointers. setSections copies the sections and looks up
 * each item's badges once, into a table shaped like the sections. data answers display text,
 * accessible text, record id, second line and a section flag, and flags() keeps section rows
 * unselectable.
 */
#include "Velmora/Screens/AutostartListModel.hpp"

#include "Ostrakit/Presentation/AutostartStatus.hpp"
#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

using ostrakit::AutostartItem;

namespace {

// Section rows have the internal identifier 0; an item row carries its section's row plus one.
constexpr quintptr sectionMark = 0;

}  // namespace

AutostartListModel::AutostartListModel(QObject* parent) : QAbstractItemModel(parent) {}

void AutostartListModel::setSections(std::vector<ostrakit::AutostartSection> sections,
                                     const ostrakit::RecordBadges& badges) {
    // The reset brackets both sections_ and badges_, so views never see the two tables out of
    // step.
    beginResetModel();
    sections_ = std::move(sections);
    badges_.clear();
    badges_.reserve(sections_.size());
    for (const auto& section : sections_) {
        // badges_[s][i] belongs to sections_[s].items[i]; item() and badges(index) rely on that
        // shape.
        auto& perItem = badges_.emplace_back();
        perItem.reserve(section.items.size());
        for (const auto& item : section.items) {
            perItem.push_back(badges.badges(item->id()));
        }
    }
    endResetModel();
}

const AutostartItem* AutostartListModel::item(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == sectionMark) {
        return nullptr;
    }
    // An item row's id minus one is its section: id 3 means sections_[2].
    const auto& section = sections_[index.internalId() - 1];
    // The address points into sections_ and is meant to be used only until the next setSections
    // replaces them.
    return &*section.items[static_cast<std::size_t>(index.row())];
}

const std::vector<ostrakit::RecordBadge>& AutostartListModel::badges(const QModelIndex& index) const {
    // A static empty vector, so the returned reference stays valid for section rows and invalid
    // indexes.
    static const std::vector<ostrakit::RecordBadge> none;
    if (!index.isValid() || index.internalId() == sectionMark) {
        return none;
    }
    return badges_[index.internalId() - 1][static_cast<std::size_t>(index.row())];
}

// Scans the sections in order and returns the first match, so a duplicated id resolves to its
// earliest row.
QModelIndex AutostartListModel::indexOf(const std::string& recordID) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& items = sections_[s].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i]->id() == recordID) {
                return createIndex(static_cast<int>(i), 0, static_cast<quintptr>(s + 1));
            }
        }
    }
    return {};
}

QString AutostartListModel::secondLine(const AutostartItem& item) {
    if (item.owner) {
        return PlainText::isolated(item.owner->displayName);
    }
    // The owner's name wins when both an owner and a program are set.
    return item.program ? PlainText::isolated(*item.program) : QString();
}

QString AutostartListModel::accessibleText(const AutostartItem& item,
                                           const std::vector<ostrakit::RecordBadge>& badges) {
    QStringList parts{PlainText::isolated(item.label)};
    if (const auto line = secondLine(item); !line.isEmpty()) {
        parts << line;
    }
    for (const auto status : ostrakit::statuses(item)) {
        parts << PlainText::from(ostrakit::text(status));
    }
    for (const auto& badge : badges) {
        parts << PlainText::from(badge.accessibilityText());
    }
    // Parts are joined with ", ", in the order label, second line, each status, each badge.
    return parts.join(QStringLiteral(", "));
}

QModelIndex AutostartListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        // Top-level rows are sections; a row past the last section gives an invalid index.
        return row < static_cast<int>(sections_.size()) ? createIndex(row, 0, sectionMark) : QModelIndex();
    }
    // Only section rows have children; an item index as parent yields nothing.
    if (parent.internalId() != sectionMark) {
        return {};
    }
    const auto& items = sections_[static_cast<std::size_t>(parent.row())].items;
    // Items are tagged with their section's row plus one, so 0 stays reserved for sections.
    return row < static_cast<int>(items.size())
               ? createIndex(row, 0, static_cast<quintptr>(parent.row() + 1))
               : QModelIndex();
}

QModelIndex AutostartListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == sectionMark) {
        return {};
    }
    // Rebuilds the section index from the child's tag: tag 1 gives section row 0.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, sectionMark);
}

int AutostartListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(sections_.size());
    }
    // Item rows and any column other than 0 report no children.
    if (parent.column() != 0 || parent.internalId() != sectionMark) {
        return 0;
    }
    return static_cast<int>(sections_[static_cast<std::size_t>(parent.row())].items.size());
}

int AutostartListModel::columnCount(const QModelIndex& /*parent*/) const {
    return 1;
}

QVariant AutostartListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (index.internalId() == sectionMark) {
        const auto& section = sections_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return PlainText::from(section.title());
            case isSectionRole:
                return true;
            default:
                return {};
        }
    }
    // Never null here: invalid indexes and section rows have already returned.
    const auto* record = item(index);
    switch (role) {
        case Qt::DisplayRole:
            return PlainText::isolated(record->label);
        case Qt::AccessibleTextRole:
            return accessibleText(*record, badges(index));
        case recordIDRole:
            return PlainText::from(record->id());
        case secondLineRole:
            return secondLine(*record);
        case isSectionRole:
            return false;
        default:
            return {};
    }
}

Qt::ItemFlags AutostartListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    if (index.internalId() == sectionMark) {
        // Sections are enabled but not selectable, so a selection can only land on items.
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace velmora::app
