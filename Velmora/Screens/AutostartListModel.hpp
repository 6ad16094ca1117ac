#pragma once

#include <string>
#include <vector>

#include <QAbstractItemModel>

#include "Ostrakit/Presentation/AutostartSection.hpp"
#include "Ostrakit/Presentation/RecordBadges.hpp"

namespace velmora::app {

// The autostart list as a tree: one top-level row per kind (its title), the kind's items below it in the
// order given. Rows carry the record identifier, so selections and scroll targets survive a reset.
class AutostartListModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Role {
        recordIDRole = Qt::UserRole + 1,
        // The line under the label: the owner's name, else the program; empty without either.
        secondLineRole,
        // True for the rows of sections.
        isSectionRole,
    };

    explicit AutostartListModel(QObject* parent = nullptr);

    // Replaces the rows; `badges` are looked up once per item.
    void setSections(std::vector<ostrakit::AutostartSection> sections, const ostrakit::RecordBadges& badges);

    const std::vector<ostrakit::AutostartSection>& sections() const { return sections_; }
    // Null for a section row or an invalid index.
    const ostrakit::AutostartItem* item(const QModelIndex& index) const;
    const std::vector<ostrakit::RecordBadge>& badges(const QModelIndex& index) const;
    // Invalid when no row has the identifier.
    QModelIndex indexOf(const std::string& recordID) const;

    static QString secondLine(const ostrakit::AutostartItem& item);
    // What assistive technologies read for a row: label, second line, statuses and badges.
    static QString accessibleText(const ostrakit::AutostartItem& item, const std::vector<ostrakit::RecordBadge>& badges);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<ostrakit::AutostartSection> sections_;
    // Per section, per item.
    std::vector<std::vector<std::vector<ostrakit::RecordBadge>>> badges_;
};

}  // namespace velmora::app
