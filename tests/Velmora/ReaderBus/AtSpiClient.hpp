#pragma once

// A screen reader's side of the desktop's accessibility bus, spoken directly in its D-Bus interfaces:
// it finds an application among those the registry lists, walks its nodes, reads what a reader reads
// (name, role, states, interfaces, actions, value, extents), acts through a node's actions, and hears the
// events the application sends once a reader has asked for them.
#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::app::testing {

// One node: the bus name of its application and its object path there.
struct AtSpiNode {
    QString bus;
    QString path;

    bool isNull() const { return path.isEmpty() || path == QLatin1String("/org/a11y/atspi/null"); }
    friend bool operator==(const AtSpiNode&, const AtSpiNode&) = default;
};

// The states a reader asks about, by their numbers in the bus's state set.
enum class AtSpiState : int {
    active = 1,
    checked = 4,
    enabled = 8,
    focusable = 11,
    focused = 12,
    selected = 23,
    sensitive = 24,
    showing = 25,
    visible = 30,
};

// What the application said, in the order it came.
struct AtSpiEvent {
    QString interface;  // org.a11y.atspi.Event.Object, .Window, .Focus
    QString member;     // PropertyChange, StateChanged, Activate, Focus, …
    QString kind;       // the event's first argument: "accessible-value", "focused", …
    int detail1 = 0;
    int detail2 = 0;
    QVariant value;
    AtSpiNode source;

    QString describe() const;
};

class AtSpiEventLog : public QObject {
    Q_OBJECT
  public:
    std::vector<AtSpiEvent> events;

  public slots:
    void received(const QDBusMessage& message);
};

class AtSpiClient {
  public:
    // Asks the registry for every kind of event, as a reader does when it starts, so toolkits that
    // start after it send them.
    explicit AtSpiClient(QDBusConnection bus);

    const QString& error() const { return error_; }

    // The application whose bus connection belongs to process `pid`, once the registry lists it.
    std::optional<AtSpiNode> application(pid_t pid) const;

    QString name(const AtSpiNode& node) const;
    QString description(const AtSpiNode& node) const;
    QString roleName(const AtSpiNode& node) const;
    AtSpiNode parent(const AtSpiNode& node) const;
    std::vector<AtSpiNode> children(const AtSpiNode& node) const;
    bool has(const AtSpiNode& node, AtSpiState state) const;
    QStringList interfaces(const AtSpiNode& node) const;
    QStringList actions(const AtSpiNode& node) const;
    // Runs the action of that name; false when the node has none such or the call failed.
    bool doAction(const AtSpiNode& node, const QString& action) const;
    QRect extents(const AtSpiNode& node) const;

    // The Value interface: the current value, its bounds, and a written value.
    std::optional<double> currentValue(const AtSpiNode& node) const;
    std::optional<double> minimumValue(const AtSpiNode& node) const;
    std::optional<double> maximumValue(const AtSpiNode& node) const;
    bool setCurrentValue(const AtSpiNode& node, double value) const;

    // Every node below `root` (itself included) that satisfies `descend` is visited and its children
    // walked; the walk stops at `limit` nodes.
    std::vector<AtSpiNode> walk(const AtSpiNode& root, const std::function<bool(const AtSpiNode&)>& descend,
                                int limit = 20'000) const;
    // The first node below `root` that is showing and satisfies `match`.
    std::optional<AtSpiNode> find(const AtSpiNode& root,
                                  const std::function<bool(const AtSpiNode&)>& match) const;

    const std::vector<AtSpiEvent>& events() const { return log_->events; }
    void forgetEvents() const { log_->events.clear(); }

  private:
    QDBusMessage call(const AtSpiNode& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const;
    // Sends `message` and serves this process's events until its reply, or an error once it is overdue.
    QDBusMessage answer(const QDBusMessage& message) const;
    QVariant property(const AtSpiNode& node, const QString& interface, const QString& name) const;
    // A property of the Value interface, absent where the node has none.
    std::optional<double> number(const AtSpiNode& node, const QString& name) const;

    QDBusConnection bus_;
    QString error_;
    std::shared_ptr<AtSpiEventLog> log_;
};

}  // namespace velmora::app::testing
