#pragma once

#include <QPoint>
#include <QString>

namespace velmora::app {

class AppModel;
class MainWindowNavigator;
class PrerequisitesModel;

// The tray's panel opened at `anchor` over five recent changes whose bodies need one, two and three lines
// at the panel's width, two of them naming an owner in right-to-left letters: each row's title and time
// whole, a body on its lines, the one that needs three cut after two with an ellipsis. The application
// model shows these changes only while the picture is taken. Returns whether it was written to `file`.
bool writeMenuBarPanelWithChanges(AppModel& appModel, PrerequisitesModel& prerequisites,
                                  MainWindowNavigator& navigator, const QPoint& anchor, const QString& file);

}  // namespace velmora::app
