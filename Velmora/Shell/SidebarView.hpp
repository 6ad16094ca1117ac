#pragma once

#include <cstdint>

#include <QItemSelection>
#include <QListWidget>

#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

// The list of the main window's sections, one row each in their order, with the number of unread
// changes as a badge on the history row (none for 0). Its selection is never empty.
class SidebarView : public QListWidget {
    Q_OBJECT
  public:
    // The item role that carries a row's badge count.
    static constexpr int badgeRole = Qt::UserRole + 1;
    static constexpr int sectionRole = Qt::UserRole + 2;

    explicit SidebarView(QWidget* parent = nullptr);

    MainSection selection() const;
    void setSelection(MainSection section);
    void setUnreadCount(std::int64_t count);
    // The badge a row shows; 0 for none.
    std::int64_t badge(MainSection section) const;
    QListWidgetItem* itemFor(MainSection section) const;

  signals:
    void selectionChanged(MainSection section);

  private:
    void followSelection(const QItemSelection& selected);
};

}  // namespace velmora::app
