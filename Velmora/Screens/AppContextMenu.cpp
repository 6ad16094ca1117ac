/*
 * Builds the context menu for one app row. The remove and leftovers items both call requestRemoval
 * on the screen model, passing false and true as the second argument. The reveal item emits
 * revealRequested with the app's path.
 */
#include "Velmora/Screens/AppContextMenu.hpp"

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Screens/AppsScreenModel.hpp"

namespace velmora::app {

AppContextMenu::AppContextMenu(ostrakit::InstalledApp app, AppsScreenModel* screen, QWidget* parent)
    : QMenu(parent) {
    setObjectName(QStringLiteral("appContextMenu"));
    QAction* remove = addAction(PlainText::buttonText(QStringLiteral("App entfernen …")));
    remove->setObjectName(QStringLiteral("removeAppAction"));
    QAction* reveal = addAction(PlainText::buttonText(QStringLiteral("Im Finder zeigen")));
    reveal->setObjectName(QStringLiteral("revealAction"));
    QAction* leftovers = addAction(PlainText::buttonText(QStringLiteral("Reste anzeigen")));
    leftovers->setObjectName(QStringLiteral("showLeftoversAction"));
    // The app is copied into each lambda, and the screen is the connection's context, so these
    // stop firing once the screen model is gone.
    connect(remove, &QAction::triggered, screen, [screen, app] { screen->requestRemoval(app, false); });
    connect(leftovers, &QAction::triggered, screen, [screen, app] { screen->requestRemoval(app, true); });
    connect(reveal, &QAction::triggered, this,
            [this, path = PlainText::from(app.path)] { emit revealRequested(path); });
}

}  // namespace velmora::app
