/*
 * Finds the removal action on offer by walking from a widget up through its parents to the nearest
 * publisher, and relays the publishers' change notices through one shared announcer.
 */
#include "Velmora/Shell/RemoveAppAction.hpp"

#include <QApplication>
#include <QWidget>

namespace velmora::app {

RemoveAppAnnouncer& RemoveAppAnnouncer::shared() {
    static RemoveAppAnnouncer instance;
    return instance;
}

void RemoveAppPublisher::publishedActionChanged() {
    emit RemoveAppAnnouncer::shared().changed();
}

std::optional<RemoveAppAction> RemoveAppPublisher::actionFor(const QWidget* widget) {
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        if (const auto* publisher = dynamic_cast<const RemoveAppPublisher*>(current)) {
            return publisher->removeSelectedApp();
        }
    }
    return std::nullopt;
}

std::optional<RemoveAppAction> RemoveAppPublisher::focusedAction() {
    // With no focused widget the walk starts at null, so no action is offered.
    return actionFor(QApplication::focusWidget());
}

}  // namespace velmora::app
