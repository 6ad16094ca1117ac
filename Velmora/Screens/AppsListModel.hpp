#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "Ostrakit/Presentation/InstalledAppRow.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"

namespace velmora::app {

// The rows of the installed-apps list in display order, each with its badges and whether its usage is
// still being determined. A row's texts (size, last use, the spoken sentence) are made the first time
// the row is drawn or read and kept until the row changes: formatting them for a thousand rows nobody
// sees cost more than filtering and ordering the whole list.
//
// A new set of rows is taken over with the least the view has to redo: the same applications in the same
// order change only the rows that differ, the same applications in another order move (selection and
// current row follow their application), anything else resets.
class AppsListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        // The application's path, its record identifier.
        PathRole = Qt::UserRole + 1,
    };

    struct Row {
        // Points into the list of applications handed over with the rows, which the model keeps.
        const ostrakit::InstalledApp* app = nullptr;
        ostrakit::AppUsageDetails details;
        std::optional<ostrakit::RiskFinding::Severity> severity;
        std::vector<ostrakit::RecordBadge> badges;
        bool isLoading = true;

        const std::string& path() const { return app->path; }
        // Same application, details, severity, badges and loading state.
        bool sameAs(const Row& other) const;
    };
    // Makes a row's texts.
    using Texts = std::function<ostrakit::InstalledAppRow(const Row&)>;

    explicit AppsListModel(Texts texts, QObject* parent = nullptr);

    // `owner` keeps the applications the rows point into.
    void setRows(std::shared_ptr<const void> owner, std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    // The row's texts, made on first use.
    const ostrakit::InstalledAppRow& texts(int index) const;
    // Drops the texts made so far, which counted days in a calendar or to a day that has passed; every
    // row is drawn again with texts made anew.
    void remakeTexts();
    // -1 when no row has the path.
    int indexOf(const std::string& path) const;

    // The spoken value of a row: the texts of its "neu" and "aufräumen" badges, joined by ", "; a review
    // badge is left out, since the row's label already names the finding's severity.
    static QString accessibilityValue(const std::vector<ostrakit::RecordBadge>& badges);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the name; accessible text: the row's sentence; accessible description: its badges' value.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    Texts makeTexts_;
    std::shared_ptr<const void> owner_;
    std::vector<Row> rows_;
    mutable std::vector<std::shared_ptr<const ostrakit::InstalledAppRow>> texts_;
};

}  // namespace velmora::app
