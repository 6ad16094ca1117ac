#pragma once

#include <QMenu>

#include "Ostrakit/Records/InstalledApp.hpp"

namespace velmora::app {

class AppsScreenModel;

// The context menu of one row of the installed-apps list: "App entfernen …", "Im Finder zeigen",
// "Reste anzeigen", none of them ever disabled. Removal goes to the window's model as a request; the
// reveal is asked of whoever owns the screen.
class AppContextMenu : public QMenu {
    Q_OBJECT
  public:
    AppContextMenu(ostrakit::InstalledApp app, AppsScreenModel* screen, QWidget* parent = nullptr);

  signals:
    void revealRequested(const QString& path);
};

}  // namespace velmora::app
