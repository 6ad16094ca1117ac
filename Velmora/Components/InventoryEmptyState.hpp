#pragma once

#include <string>

#include <QString>

#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Navigation/ListFilter.hpp"
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

class MainWindowModel;

// What an inventory list shows instead of rows, and why it is empty: no scan yet, a search without
// results, only flagged records asked for and none flagged, a filter that matches nothing (with its
// reset), or simply no entries. Reads the section's search text and filter from the window's model.
class InventoryEmptyState : public EmptyStateWidget {
    Q_OBJECT
  public:
    enum class Case { noSnapshot, noSearchResults, nothingFlagged, noFilterMatches, noEntries };

    struct Content {
        Case reason;
        std::string symbol;
        QString title;
        QString description;
        // Empty: no button.
        QString buttonTitle;

        friend bool operator==(const Content&, const Content&) = default;
    };

    // The first case that applies, in the order of Case.
    static Content content(MainSection section, bool hasSnapshot, const QString& searchText,
                           const ListFilter& filter);

    InventoryEmptyState(MainWindowModel* window, MainSection section, QWidget* parent = nullptr);
    void setHasSnapshot(bool hasSnapshot);
    Case reason() const { return shown_.reason; }

  private:
    void follow();

    MainWindowModel* window_;
    MainSection section_;
    bool hasSnapshot_ = false;
    Content shown_;
};

}  // namespace velmora::app
