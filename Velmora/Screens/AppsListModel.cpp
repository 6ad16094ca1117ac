/*
 * Keeps the displayed rows together with a parallel vector of text slots, one per row, which
 * texts() fills on first read and remakeTexts() empties. data() answers the display, accessibility
 * and path roles from the row and those slots. setRows() compares the incoming rows with the
 * current ones by path. The same paths in the same order emit dataChanged over runs of changed
 * rows; the same set in another order is announced as a layout change with persistent indexes
 * remapped; anything else resets the model. Cached texts are carried over only where sameAs()
 * holds, so a changed row gets new texts on its next read.
 */
#include "Velmora/Screens/AppsListModel.hpp"

#include <unordered_map>

#include "Velmora/Components/PlainText.hpp"

namespace velmora::app {

bool AppsListModel::Row::sameAs(const Row& other) const {
    // The cheap fields are compared first. Equal app pointers short-circuit before the
    // dereference, so rows built from another snapshot still count as the same when their
    // applications compare equal.
    return isLoading == other.isLoading && details == other.details && severity == other.severity &&
           badges == other.badges && (app == other.app || *app == *other.app);
}

AppsListModel::AppsListModel(Texts texts, QObject* parent) : QAbstractListModel(parent), makeTexts_(std::move(texts)) {}

int AppsListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AppsListModel::indexOf(const std::string& path) const {
    // Linear scan that stops at the first match, so if two rows shared a path the earlier one
    // would be returned.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].path() == path) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const ostrakit::InstalledAppRow& AppsListModel::texts(int index) const {
    // texts_ is mutable so this const read can fill it, and at() throws for an index outside the
    // slots, which match rows_ one to one.
    auto& kept = texts_.at(static_cast<std::size_t>(index));
    if (!kept) {
        kept = std::make_shared<const ostrakit::InstalledAppRow>(makeTexts_(row(index)));
    }
    return *kept;
}

void AppsListModel::remakeTexts() {
    for (auto& kept : texts_) {
        // The slots are emptied rather than removed, so texts_ keeps one entry per row for texts()
        // to index.
        kept.reset();
    }
    // With no rows there is no valid range to announce.
    if (!rows_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    }
}

QString AppsListModel::accessibilityValue(const std::vector<ostrakit::RecordBadge>& badges) {
    QStringList texts;
    for (const auto& badge : badges) {
        // Review badges are skipped.
        if (!badge.is<ostrakit::RecordBadge::Review>()) {
            texts << PlainText::from(badge.accessibilityText());
        }
    }
    return texts.join(QStringLiteral(", "));
}

QVariant AppsListModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes of another model, rows out of range and indexes with a valid parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& shown = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return PlainText::isolated(shown.app->name);
        case Qt::AccessibleTextRole:
            // Reading the accessible text makes the row's texts if they were not made yet.
            return PlainText::from(texts(index.row()).accessibilityLabel);
        case Qt::AccessibleDescriptionRole:
            return accessibilityValue(shown.badges);
        case PathRole:
            return PlainText::from(shown.path());
        default:
            return {};
    }
}

void AppsListModel::setRows(std::shared_ptr<const void> owner, std::vector<Row> rows) {
    // Every slot starts empty, and only texts of unchanged rows are moved in below.
    std::vector<std::shared_ptr<const ostrakit::InstalledAppRow>> texts(rows.size());
    const auto samePaths = [&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].path() != rows_[i].path()) {
                return false;
            }
        }
        return true;
    };
    // The size check runs first, so samePaths() never reads rows_ past its end.
    if (rows.size() == rows_.size() && samePaths()) {
        // Usage details arriving one application at a time change single rows; only those are redrawn.
        std::vector<std::pair<int, int>> changed;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].sameAs(rows_[i])) {
                texts[i] = std::move(texts_[i]);
            } else if (!changed.empty() && changed.back().second == static_cast<int>(i) - 1) {
                changed.back().second = static_cast<int>(i);
            } else {
                changed.emplace_back(static_cast<int>(i), static_cast<int>(i));
            }
        }
        // The rows and their owner are taken before anything is emitted, so a view reading rows in
        // response sees the new ones with their applications kept alive.
        rows_ = std::move(rows);
        texts_ = std::move(texts);
        owner_ = std::move(owner);
        for (const auto& [first, last] : changed) {
            emit dataChanged(index(first), index(last));
        }
        return;
    }

    // The keys view the applications' path strings, which the new owner keeps alive while the map
    // is used.
    std::unordered_map<std::string_view, int> newIndex;
    newIndex.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        newIndex.emplace(rows[i].path(), static_cast<int>(i));
    }
    // emplace ignores a repeated key, so a path that appears twice in the new rows makes the map
    // smaller than the rows and forces a reset.
    bool sameSet = rows.size() == rows_.size() && newIndex.size() == rows.size();
    for (std::size_t i = 0; sameSet && i < rows_.size(); ++i) {
        sameSet = newIndex.contains(rows_[i].path());
    }
    if (!sameSet) {
        beginResetModel();
        rows_ = std::move(rows);
        texts_ = std::move(texts);
        owner_ = std::move(owner);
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
        // Each persistent index follows its old row's path to the new position; at() finds every
        // path because the sets were checked equal.
        moved << index(newIndex.at(rows_[static_cast<std::size_t>(old.row())].path()));
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::size_t to = static_cast<std::size_t>(newIndex.at(rows_[i].path()));
        // Texts follow the row to its new place only if the row is otherwise unchanged.
        if (rows[to].sameAs(rows_[i])) {
            texts[to] = std::move(texts_[i]);
        }
    }
    rows_ = std::move(rows);
    texts_ = std::move(texts);
    owner_ = std::move(owner);
    // The persistent indexes must be moved before layoutChanged tells views to restore from them.
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace velmora::app
