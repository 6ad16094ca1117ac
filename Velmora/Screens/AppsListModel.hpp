#pragma once

#include <string>
#include <vector>

#include <QAbstractListModel>

#include "Ostrakit/Presentation/InstalledAppRow.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"

namespace velmora::app {

// The rows of the installed-apps list in display order, each with its badges and whether its usage is
// still being determined. A new set of rows is taken over with the least the view has to redo: the
// same applications in the same order change only the rows whose texts changed, the same applications
// in another order move (selection and current row follow their application), anything else resets.
class AppsListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        // The application's path, its record identifier.
        PathRole = Qt::UserRole + 1,
    };

    struct Row {
        ostrakit::InstalledAppRow row;
        std::vector<ostrakit::RecordBadge> badges;
        bool isLoading = true;

        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit AppsListModel(QObject* parent = nullptr);

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    // -1 when no row has the path.
    int indexOf(const std::string& path) const;

    // The spoken value of a row: the texts of its "neu" and "aufräumen" badges, joined by ", "; a review
    // badge is left out, since the row's label already names the finding's severity.
    static QString accessibilityValue(const std::vector<ostrakit::RecordBadge>& badges);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the name; accessible text: the row's sentence; accessible description: its badges' value.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::vector<Row> rows_;
};

}  // namespace velmora::app
