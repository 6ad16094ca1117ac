#pragma once

#include <QAccessible>
#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

#include "AccessibleReader.hpp"

namespace velmora::app::testing {

// Every accessibility event sent while it lives, as the desktop's bridge hears it once assistive
// technology is on (it switches accessibility on for its lifetime). Only one exists at a time, and not
// beside an AccessibleReader.
class HeardEvents {
  public:
    HeardEvents() {
        instance() = this;
        previous_ = QAccessible::installUpdateHandler(&HeardEvents::onEvent);
        AccessibleReader::setActive(true);
    }
    ~HeardEvents() {
        AccessibleReader::setActive(false);
        QAccessible::installUpdateHandler(previous_);
        instance() = nullptr;
    }
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;

    void clear() { heard_.clear(); }

    // The kinds of the events heard about `object` itself, in the order they were sent.
    std::vector<QAccessible::Event> of(const QObject* object) const {
        std::vector<QAccessible::Event> kinds;
        for (const auto& [heardOf, kind] : heard_) {
            if (heardOf.data() == object) {
                kinds.push_back(kind);
            }
        }
        return kinds;
    }

    // The kinds of the events heard about `root` or anything inside it, in the order they were sent.
    std::vector<QAccessible::Event> about(const QObject* root) const {
        std::vector<QAccessible::Event> kinds;
        for (const auto& [object, kind] : heard_) {
            for (const QObject* at = object.data(); at != nullptr; at = at->parent()) {
                if (at == root) {
                    kinds.push_back(kind);
                    break;
                }
            }
        }
        return kinds;
    }

  private:
    static HeardEvents*& instance() {
        static HeardEvents* current = nullptr;
        return current;
    }

    static void onEvent(QAccessibleEvent* event) {
        if (HeardEvents* heard = instance()) {
            heard->heard_.emplace_back(QPointer<QObject>(event->object()), event->type());
        }
    }

    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<std::pair<QPointer<QObject>, QAccessible::Event>> heard_;
};

}  // namespace velmora::app::testing
