#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the desktop's accessibility bridge does when an assistive technology connects is to switch the
// platform's accessibility on, after which widgets send their accessibility events; Qt has no public
// call for it (QAccessible::setActive only tells the observers). The platform plugins the tests run on
// keep Qt's own platform accessibility, which these exported functions reach.
class QPlatformAccessibility {
  public:
    void setActive(bool active);
};
class QPlatformIntegration {
  public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
  public:
    static QPlatformIntegration* platform_integration;
};

namespace velmora::app::testing {

// Reads the accessible tree in process as an assistive technology does over its bridge: it knows nodes
// by their ids, walks children by index, asks names, states, bounds, parents and focus, and reads the
// ids it learnt earlier again while the widgets under them are made anew. Every accessibility event is
// answered as a desktop bridge answers it: the event's node, its parent and its place there are read at
// once, inside whatever sent the event. Only one reader exists at a time; it switches accessibility on
// for its lifetime.
class AccessibleReader {
  public:
    AccessibleReader() {
        instance() = this;
        previous_ = QAccessible::installUpdateHandler(&AccessibleReader::onEvent);
        setActive(true);
    }
    ~AccessibleReader() {
        setActive(false);
        QAccessible::installUpdateHandler(previous_);
        instance() = nullptr;
    }

    static void setActive(bool active) {
        if (QGuiApplicationPrivate::platform_integration != nullptr) {
            QGuiApplicationPrivate::platform_integration->accessibility()->setActive(active);
        }
    }
    AccessibleReader(const AccessibleReader&) = delete;
    AccessibleReader& operator=(const AccessibleReader&) = delete;

    // Walks the tree below `root`, remembering every node's id; returns the number of nodes read.
    int walk(QObject* root) {
        std::deque<QAccessibleInterface*> queue;
        if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root)) {
            queue.push_back(top);
        }
        int count = 0;
        while (!queue.empty() && count < maxNodes) {
            QAccessibleInterface* node = queue.front();
            queue.pop_front();
            if (!read(node)) {
                continue;
            }
            ++count;
            const int children = node->childCount();
            counts_[QAccessible::uniqueId(node)] = children;
            for (int i = 0; i < children; ++i) {
                if (QAccessibleInterface* child = node->child(i)) {
                    remember(QAccessible::uniqueId(child));
                    queue.push_back(child);
                }
            }
        }
        return count;
    }

    // Reads every node known by id again, as a client does with the paths it holds, and asks for its
    // children by the indexes it learnt when it last walked there, which the node may no longer have;
    // returns how many nodes still answered.
    int revisit() {
        int answered = 0;
        const std::vector<QAccessible::Id> known = seen_;
        for (const QAccessible::Id id : known) {
            QAccessibleInterface* node = QAccessible::accessibleInterface(id);
            if (read(node)) {
                ++answered;
                const auto learnt = counts_.find(id);
                const int now = node->childCount();
                const int asked = std::max(now, learnt == counts_.end() ? 0 : learnt->second);
                for (int i = 0; i < asked; ++i) {
                    QAccessibleInterface* child = node->child(i);
                    if (i >= now && child != nullptr) {
                        ++answersPastTheEnd_;
                    }
                    read(child);
                }
            }
        }
        return answered;
    }

    int eventsRead() const { return events_; }
    // How often a node answered for a child index it no longer has with a node; it must answer nothing.
    int answersPastTheEnd() const { return answersPastTheEnd_; }

    // Whether every event is also answered by reading all known nodes again, within whatever sent it.
    void setAnswersDuringEvents(bool answers) { answersDuringEvents_ = answers; }

    // Every live widget is known to the accessibility cache as itself: an interface made for a widget
    // that was being destroyed must not stand for another widget made later at the same address.
    // Returns how many of `count` new widgets are not.
    static int strangers(int count = 400) {
        int wrong = 0;
        std::vector<std::unique_ptr<QWidget>> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(std::make_unique<QWidget>());
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(made.back().get());
            if (node == nullptr || !node->isValid() || node->object() != made.back().get()) {
                ++wrong;
            }
        }
        return wrong;
    }

  private:
    static constexpr int maxNodes = 20'000;

    static AccessibleReader*& instance() {
        static AccessibleReader* current = nullptr;
        return current;
    }

    static void onEvent(QAccessibleEvent* event) {
        AccessibleReader* reader = instance();
        if (reader == nullptr) {
            return;
        }
        ++reader->events_;
        if (QAccessibleInterface* node = event->accessibleInterface()) {
            reader->remember(QAccessible::uniqueId(node));
            reader->read(node);
        }
        // A bridge answers the client's waiting requests whenever it has control, also in the middle
        // of what sent the event.
        if (reader->answersDuringEvents_ && !reader->answering_) {
            reader->answering_ = true;
            reader->revisit();
            reader->answering_ = false;
        }
    }

    void remember(QAccessible::Id id) {
        if (known_.insert(id).second) {
            seen_.push_back(id);
        }
    }

    // What a client asks of a node; false when the node is gone.
    bool read(QAccessibleInterface* node) {
        if (node == nullptr || !node->isValid()) {
            return false;
        }
        (void)node->text(QAccessible::Name);
        (void)node->text(QAccessible::Description);
        (void)node->text(QAccessible::Value);
        (void)node->role();
        (void)node->state();
        (void)node->rect();
        if (QAccessibleInterface* focus = node->focusChild()) {
            remember(QAccessible::uniqueId(focus));
            (void)focus->text(QAccessible::Name);
        }
        if (QAccessibleInterface* parent = node->parent()) {
            (void)parent->indexOfChild(node);
            (void)parent->text(QAccessible::Name);
        }
        return true;
    }

    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<QAccessible::Id> seen_;
    std::unordered_set<QAccessible::Id> known_;
    // How many children each node had when it was last walked.
    std::unordered_map<QAccessible::Id, int> counts_;
    int events_ = 0;
    int answersPastTheEnd_ = 0;
    bool answersDuringEvents_ = false;
    bool answering_ = false;
};

}  // namespace velmora::app::testing
