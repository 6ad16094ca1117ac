/*
 * Exposes the permissions screen model's rows to a list view. It keeps its own row count,
 * shownRows_, which changes only inside a model reset. Each rowsChanged from the screen model
 * resets this model. data then reads the screen's current rows by index for the display,
 * accessible, size, id and subtitle roles.
 */
#include "Velmora/Screens/PermissionGroupListModel.hpp"

#include <QSize>

#include "Velmora/Screens/PermissionsModel.hpp"

namespace velmora::app {

PermissionGroupListModel::PermissionGroupListModel(PermissionsModel* screen, QObject* parent)
    : QAbstractListModel(parent), screen_(screen), shownRows_(static_cast<int>(screen->rows().size())) {
    // The count is changed between beginResetModel and endResetModel, so an attached view never
    // sees a count that disagrees with the rows it is told about.
    connect(screen_, &PermissionsModel::rowsChanged, this, [this] {
        beginResetModel();
        shownRows_ = static_cast<int>(screen_->rows().size());
        endResetModel();
    });
}

int PermissionGroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

QVariant PermissionGroupListModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or one from another model, gives an empty variant and never reaches the
    // rows vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto& row = screen_->rows()[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case Qt::AccessibleTextRole:
            return row.spokenText();
        case Qt::SizeHintRole:
            // A width of 0 leaves the width to the view; only the height is fixed.
            return QSize(0, rowHeight);
        case idRole:
            return QString::fromStdString(row.id);
        case subtitleRole:
            return row.subtitle;
        default:
            return {};
    }
}

QHash<int, QByteArray> PermissionGroupListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names[idRole] = "id";
    names[subtitleRole] = "subtitle";
    return names;
}

}  // namespace velmora::app
