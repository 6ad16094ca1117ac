#pragma once

#include <QAbstractListModel>

namespace velmora::app {

class PermissionsModel;

// The rows of the permissions list as an item model for the list view: one row per application or
// service, reset whenever the screen's rows change. Each row's widget is made by the view from the
// screen model's row; the item model carries the texts for keyboard search and assistive technologies.
class PermissionGroupListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { idRole = Qt::UserRole + 1, subtitleRole };

    explicit PermissionGroupListModel(PermissionsModel* screen, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The height every row's widget gets.
    static constexpr int rowHeight = 44;

  private:
    PermissionsModel* screen_;
    int shownRows_ = 0;
};

}  // namespace velmora::app
