/*
 * Builds the remove-app menu command and keeps its enabled state matched to RemoveAppPublisher.
 * The constructor sets the shortcuts, the trigger handler and two sources that call refresh.
 * Choosing the command asks the publisher again and does not reuse the state that refresh last
 * read.
 */
#include "Velmora/Shell/AppCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Shell/RemoveAppAction.hpp"

namespace velmora::app {

AppCommands::AppCommands(QObject* parent)
    : QObject(parent),
      removeApp_(new QAction(PlainText::buttonText(QStringLiteral("App entfernen …")), this)) {
    removeApp_->setObjectName(QStringLiteral("removeAppCommand"));
    removeApp_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Delete)});
    connect(removeApp_, &QAction::triggered, this, [] {
        // Asked again at the moment of choosing: the action of that moment runs, or nothing.
        if (const auto action = RemoveAppPublisher::focusedAction(); action && action->perform) {
            action->perform();
        }
    });
    connect(&RemoveAppAnnouncer::shared(), &RemoveAppAnnouncer::changed, this, &AppCommands::refresh);
    connect(qApp, &QApplication::focusChanged, this, &AppCommands::refresh);
    // Without this first call the action keeps QAction's default enabled state until focus changes
    // or a publisher announces.
    refresh();
}

void AppCommands::refresh() {
    removeApp_->setEnabled(RemoveAppPublisher::focusedAction().has_value());
}

}  // namespace velmora::app
