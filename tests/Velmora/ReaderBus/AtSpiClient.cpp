/*
 * Speaks to applications over the AT-SPI accessibility bus as a screen reader would, for tests.
 * Each query builds a D-Bus method call on a node (bus name plus object path), sends it through
 * answer, and decodes the reply by hand from QDBusArgument. answer polls for the reply while the
 * process keeps handling its own events. The constructor subscribes a shared AtSpiEventLog to
 * object, window and focus signals and asks the registry to have toolkits emit them. Events gather
 * in the log until forgetEvents. Replies without arguments read as empty strings, lists, false or
 * nullopt.
 */
#include "AtSpiClient.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QTest>

#include <deque>

namespace velmora::app::testing {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString valueInterface = QStringLiteral("org.a11y.atspi.Value");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
// Milliseconds given to asyncCall as the bus's own timeout; answer waits five seconds beyond this
// before giving up itself.
constexpr int callTimeout = 10'000;

// A reference as the bus writes it: (bus name, object path).
AtSpiNode readReference(const QDBusArgument& argument) {
    // Expects the argument to be positioned at a (bus name, object path) struct; the path arrives
    // as a QDBusObjectPath and is stored as its string.
    AtSpiNode node;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> node.bus >> path;
    argument.endStructure();
    node.path = path.path();
    return node;
}

std::vector<AtSpiNode> readReferences(const QVariant& value) {
    std::vector<AtSpiNode> nodes;
    // A value that is not a marshalled argument, such as an invalid QVariant from a failed reply,
    // gives an empty list.
    if (!value.canConvert<QDBusArgument>()) {
        return nodes;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        // readReference consumes one struct per call, which advances the argument until atEnd.
        nodes.push_back(readReference(argument));
    }
    argument.endArray();
    return nodes;
}

// Properties.Get and the event signals wrap their value in a D-Bus variant. This strips one layer
// and passes any other value through unchanged.
QVariant unwrap(const QVariant& value) {
    if (value.canConvert<QDBusVariant>()) {
        return value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

// Takes the last dot-separated part of the interface. For example, interface
// org.a11y.atspi.Event.Object, member PropertyChange, kind accessible-value, details 0 and 0,
// source path /p gives "Object:PropertyChange:accessible-value (0,0) /p".
QString AtSpiEvent::describe() const {
    return interface.section(QLatin1Char('.'), -1) + QLatin1Char(':') + member + QLatin1Char(':') + kind +
           QStringLiteral(" (") + QString::number(detail1) + QLatin1Char(',') + QString::number(detail2) +
           QStringLiteral(") ") + source.path;
}

// Slot invoked for every subscribed signal; events are appended in arrival order and are never
// deduplicated.
void AtSpiEventLog::received(const QDBusMessage& message) {
    AtSpiEvent event;
    event.interface = message.interface();
    event.member = message.member();
    event.source = AtSpiNode{message.service(), message.path()};
    const QVariantList arguments = message.arguments();
    // Kind, both details and the value are read only when at least four arguments arrive; a
    // shorter message is still logged with interface, member and source.
    if (arguments.size() >= 4) {
        event.kind = arguments.at(0).toString();
        event.detail1 = arguments.at(1).toInt();
        event.detail2 = arguments.at(2).toInt();
        event.value = unwrap(arguments.at(3));
    }
    events.push_back(event);
}

AtSpiClient::AtSpiClient(QDBusConnection bus)
    : bus_(std::move(bus)), log_(std::make_shared<AtSpiEventLog>()) {
    const std::pair<const char*, const char*> heard[] = {
        {"org.a11y.atspi.Event.Object", "PropertyChange"},  {"org.a11y.atspi.Event.Object", "StateChanged"},
        {"org.a11y.atspi.Event.Object", "ChildrenChanged"}, {"org.a11y.atspi.Event.Window", "Activate"},
        {"org.a11y.atspi.Event.Window", "Create"},          {"org.a11y.atspi.Event.Focus", "Focus"},
    };
    for (const auto& [interface, member] : heard) {
        // Empty service and path match any sender and any object. The log is the receiver, which
        // is why AtSpiEventLog is a QObject with a slot. A failed subscription keeps only the
        // latest error message.
        if (!bus_.connect(QString(), QString(), QString::fromLatin1(interface), QString::fromLatin1(member),
                          log_.get(), SLOT(received(QDBusMessage)))) {
            error_ = QStringLiteral("Ereignis nicht abonniert: ") + QString::fromLatin1(member);
        }
    }
    // Registers each event class prefix with the registry, so toolkits that start later know a
    // listener exists and send those events.
    for (const char* kind : {"object:", "window:", "focus:"}) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            registryService, QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        ask << QString::fromLatin1(kind) << QStringList() << QString();
        const QDBusMessage reply = answer(ask);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // error_ is overwritten, so only the last failure remains; construction never throws,
            // and callers check error() instead.
            error_ = QStringLiteral("RegisterEvent: ") + reply.errorMessage();
        }
    }
}

QDBusMessage AtSpiClient::call(const AtSpiNode& node, const QString& interface, const QString& method,
                               const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(node.bus, node.path, interface, method);
    message.setArguments(arguments);
    return answer(message);
}

// Used by every query, including the constructor's registration calls.
QDBusMessage AtSpiClient::answer(const QDBusMessage& message) const {
    // The application may ask back on the session bus while it answers (a tray item registering with
    // the host this process plays), so this process keeps serving while it waits. Qt's BlockWithGui
    // would, but its local event loop missed a reply that came in before the loop ran, and then waited
    // for ever on a busy machine: the call is sent on its own and polled until it is finished.
    const QDBusPendingCall pending = bus_.asyncCall(message, callTimeout);
    // The local deadline lies five seconds past the call timeout, so the pending call normally
    // finishes with the bus's own timeout error first; this limit only ends the loop if that never
    // happens.
    const QDeadlineTimer deadline(callTimeout + 5'000);
    while (!pending.isFinished()) {
        if (deadline.hasExpired()) {
            return message.createErrorReply(QDBusError::Timeout, QStringLiteral("keine Antwort"));
        }
        // Each turn processes events for about a millisecond, which lets the process serve
        // incoming calls and deliver signals to the log while it waits.
        QTest::qWait(1);
    }
    return pending.reply();
}

QVariant AtSpiClient::property(const AtSpiNode& node, const QString& interface, const QString& name) const {
    // Standard Properties.Get with the interface and property name. An error or empty reply gives
    // an invalid QVariant, which number treats as absent.
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return unwrap(reply.arguments().constFirst());
}

std::optional<AtSpiNode> AtSpiClient::application(pid_t pid) const {
    const AtSpiNode desktop{registryService, QStringLiteral("/org/a11y/atspi/accessible/root")};
    // The desktop root's children are the applications the registry lists. The bus daemon reports
    // which process owns each one's bus name. The result is nullopt until the application has
    // registered, so callers may retry.
    for (const AtSpiNode& app : children(desktop)) {
        const QDBusReply<uint> owner = bus_.interface()->servicePid(app.bus);
        if (owner.isValid() && static_cast<pid_t>(owner.value()) == pid) {
            return app;
        }
    }
    return std::nullopt;
}

QString AtSpiClient::name(const AtSpiNode& node) const {
    return property(node, accessibleInterface, QStringLiteral("Name")).toString();
}

QString AtSpiClient::description(const AtSpiNode& node) const {
    return property(node, accessibleInterface, QStringLiteral("Description")).toString();
}

QString AtSpiClient::roleName(const AtSpiNode& node) const {
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetRoleName"));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

AtSpiNode AtSpiClient::parent(const AtSpiNode& node) const {
    const QVariant value = property(node, accessibleInterface, QStringLiteral("Parent"));
    // A value that is not a reference struct yields a node with an empty path, which isNull treats
    // as no parent.
    if (!value.canConvert<QDBusArgument>()) {
        return {};
    }
    return readReference(value.value<QDBusArgument>());
}

std::vector<AtSpiNode> AtSpiClient::children(const AtSpiNode& node) const {
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
    return reply.arguments().isEmpty() ? std::vector<AtSpiNode>()
                                       : readReferences(reply.arguments().constFirst());
}

bool AtSpiClient::has(const AtSpiNode& node, AtSpiState state) const {
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetState"));
    if (reply.arguments().isEmpty()) {
        return false;
    }
    // GetState returns the state set as an array of 32-bit words; state n is bit n%32 of word
    // n/32.
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    std::vector<uint> words;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint word = 0;
        argument >> word;
        words.push_back(word);
    }
    argument.endArray();
    const int bit = static_cast<int>(state);
    const std::size_t index = static_cast<std::size_t>(bit / 32);
    // For example, showing is 25: word 0, mask 1<<25. A reply with fewer words than the index
    // reads as false.
    return index < words.size() && (words[index] & (1u << (bit % 32))) != 0;
}

QStringList AtSpiClient::interfaces(const AtSpiNode& node) const {
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetInterfaces"));
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
}

QStringList AtSpiClient::actions(const AtSpiNode& node) const {
    QStringList names;
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
    if (reply.arguments().isEmpty()) {
        return names;
    }
    // Each entry is a (name, description, keys) struct. Only the names are kept, in order, because
    // their position is the index DoAction takes.
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QString description;
        QString keys;
        argument.beginStructure();
        argument >> name >> description >> keys;
        argument.endStructure();
        names.append(name);
    }
    argument.endArray();
    return names;
}

bool AtSpiClient::doAction(const AtSpiNode& node, const QString& action) const {
    // The action list is fetched afresh for each call, so each run costs two bus round trips.
    const int index = static_cast<int>(actions(node).indexOf(action));
    if (index < 0) {
        return false;
    }
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
    // True only for a normal reply whose first argument the application returned as true.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}

QRect AtSpiClient::extents(const AtSpiNode& node) const {
    // Screen coordinates, as a reader's magnifier or pointer follows them.
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(0)});
    if (reply.arguments().isEmpty()) {
        return {};
    }
    // The extents arrive as a struct of four ints: x, y, width and height.
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

std::optional<double> AtSpiClient::number(const AtSpiNode& node, const QString& name) const {
    const QVariant value = property(node, valueInterface, name);
    // Only an invalid value means absent; a real value of 0 is still returned as present.
    return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<double> AtSpiClient::currentValue(const AtSpiNode& node) const {
    return number(node, QStringLiteral("CurrentValue"));
}

std::optional<double> AtSpiClient::minimumValue(const AtSpiNode& node) const {
    return number(node, QStringLiteral("MinimumValue"));
}

std::optional<double> AtSpiClient::maximumValue(const AtSpiNode& node) const {
    return number(node, QStringLiteral("MaximumValue"));
}

bool AtSpiClient::setCurrentValue(const AtSpiNode& node, double value) const {
    const QDBusMessage reply =
        call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
             {valueInterface, QStringLiteral("CurrentValue"), QVariant::fromValue(QDBusVariant(value))});
    // True when the call was accepted with a normal reply; this does not confirm that the value
    // changed.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Breadth-first, so nodes come back level by level, starting at the root.
std::vector<AtSpiNode> AtSpiClient::walk(const AtSpiNode& root,
                                         const std::function<bool(const AtSpiNode&)>& descend,
                                         int limit) const {
    std::vector<AtSpiNode> visited;
    std::deque<AtSpiNode> queue{root};
    // The limit counts recorded nodes, not queued ones; with a limit of 1, only the root is
    // expanded.
    while (!queue.empty() && static_cast<int>(visited.size()) < limit) {
        const AtSpiNode node = queue.front();
        queue.pop_front();
        // A node that fails descend is neither recorded nor expanded, so its whole subtree is
        // skipped. The root is tested too, so a rejected root gives an empty result.
        if (node.isNull() || !descend(node)) {
            continue;
        }
        visited.push_back(node);
        for (const AtSpiNode& child : children(node)) {
            queue.push_back(child);
        }
    }
    return visited;
}

std::optional<AtSpiNode> AtSpiClient::find(const AtSpiNode& root,
                                           const std::function<bool(const AtSpiNode&)>& match) const {
    // The walk descends only through showing nodes, so a match under a hidden parent is never
    // found. The whole showing tree, up to the limit, is collected before match is first tested,
    // and the first hit in breadth-first order wins.
    for (const AtSpiNode& node :
         walk(root, [this](const AtSpiNode& n) { return has(n, AtSpiState::showing); })) {
        if (match(node)) {
            return node;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::app::testing
