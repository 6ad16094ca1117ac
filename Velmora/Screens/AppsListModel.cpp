#include "Velmora/Screens/AppsListModel.hpp"

#include <unordered_map>

#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

AppsListModel::AppsListModel(QObject* parent) : QAbstractListModel(parent) {}

int AppsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AppsListModel::indexOf(const std::string& path) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].row.app.path == path) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString AppsListModel::accessibilityValue(const std::vector<ostrakit::RecordBadge>& badges) {
    QStringList texts;
    for (const auto& badge : badges) {
        if (!badge.is<ostrakit::RecordBadge::Review>()) {
            texts << PlainText::from(badge.accessibilityText());
        }
    }
    return texts.join(QStringLiteral(", "));
}

QVariant AppsListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& shown = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return PlainText::from(shown.row.app.name);
        case Qt::AccessibleTextRole:
            return PlainText::from(shown.row.accessibilityLabel);
        case Qt::AccessibleDescriptionRole:
            return accessibilityValue(shown.badges);
        case PathRole:
            return PlainText::from(shown.row.app.path);
        default:
            return {};
    }
}

void AppsListModel::setRows(std::vector<Row> rows) {
    const auto samePaths = [&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].row.app.path != rows_[i].row.app.path) {
                return false;
            }
        }
        return true;
    };
    if (rows.size() == rows_.size() && samePaths()) {
        // Usage details arriving one application at a time change single rows; only those are redrawn.
        std::size_t i = 0;
        while (i < rows.size()) {
            if (rows[i] == rows_[i]) {
                ++i;
                continue;
            }
            const std::size_t first = i;
            while (i < rows.size() && !(rows[i] == rows_[i])) {
                rows_[i] = std::move(rows[i]);
                ++i;
            }
            emit dataChanged(this->index(static_cast<int>(first)), this->index(static_cast<int>(i - 1)));
        }
        return;
    }

    std::unordered_map<std::string, int> newIndex;
    newIndex.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        newIndex.emplace(rows[i].row.app.path, static_cast<int>(i));
    }
    bool sameSet = rows.size() == rows_.size() && newIndex.size() == rows.size();
    for (std::size_t i = 0; sameSet && i < rows_.size(); ++i) {
        sameSet = newIndex.contains(rows_[i].row.app.path);
    }
    if (!sameSet) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // A sort by size or last use reorders the list while details arrive: the rows move, and the
    // selection and the scroll position stay with their applications instead of jumping to the top.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& old : persistent) {
        moved << index(newIndex.at(rows_[static_cast<std::size_t>(old.row())].row.app.path));
    }
    rows_ = std::move(rows);
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace velmora::app
