/*
 * Starts a private desktop for one test (a virtual X server, a session D-Bus daemon and the AT-SPI
 * bus launcher), each as a SessionProcess child in its own process group that writes to a log
 * file. DesktopSession's constructor runs the three steps in order, and each needs the one before
 * it. The display number read from Xvfb's ready pipe and the session bus address go into
 * environment(), which every later child starts with. Once the launcher registers org.a11y.Bus,
 * the accessibility bus address is asked for over the session bus and both buses get named Qt
 * connections. A failed step records its reason in failure_ and skips the rest.
 */
#include "DesktopSession.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include "../Shell/VelmoraProcess.hpp"
#include "../WaitFor.hpp"

extern char** environ;

namespace velmora::app::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Checked for before anything starts, so a missing launcher fails with a message rather than a
// timeout.
constexpr const char* busLauncher = "/usr/libexec/at-spi-bus-launcher";

// Whatever the test program inherited that would point a program elsewhere than this session.
bool belongsToHost(const std::string& entry) {
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=",
                             "AT_SPI_BUS_ADDRESS=", "QT_QPA_PLATFORM=", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=",
                             "QT_ACCESSIBILITY=", "XAUTHORITY=", "XDG_CURRENT_DESKTOP=", "VELMORA_"}) {
        // rfind at position 0 only matches at the start, so each name is a prefix; "VELMORA_"
        // drops every variable beginning with it.
        if (entry.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

SessionProcess::SessionProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment, const fs::path& output,
                               bool readyLine)
    : output_(output) {
    // Copies because data() of a const string is not writable char*; argv and envp point into
    // these copies and are built before fork so the child needs no allocation.
    std::vector<std::string> args = arguments;
    std::vector<std::string> env = environment;
    std::vector<char*> argv;
    for (auto& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    int ready[2] = {-1, -1};
    // If the pipe cannot be made, no child is started: pid_ stays -1, running() is false and
    // firstLine() returns empty at once.
    if (readyLine && ::pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    // O_CLOEXEC keeps the original descriptor out of the program; only the dup2 copies on 1 and 2
    // survive execve.
    const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here. A test program that dies takes its desktop along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent already died before prctl took effect, no death signal would ever come, so
        // the child gives up with 125.
        if (::getppid() != parent) {
            ::_exit(125);
        }
        ::setpgid(0, 0);
        if (::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0) {
            ::_exit(126);
        }
        // Descriptor 3 is the one Xvfb is told to use with "-displayfd 3".
        if (readyLine && ::dup2(ready[1], 3) < 0) {
            ::_exit(126);
        }
        // Standard input from /dev/null, so no child reads the test's terminal; 127 below means
        // execve itself failed.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputFd);
    // The parent drops its write end so that, once the child's copies close, read() in firstLine()
    // sees end of file instead of waiting out the limit.
    if (readyLine) {
        ::close(ready[1]);
        readyFd_ = ready[0];
    }
}

SessionProcess::~SessionProcess() {
    stop();
    if (readyFd_ >= 0) {
        ::close(readyFd_);
    }
}

// ended_ remembers a reaped child: after reaping, waitpid on that pid no longer reports it, and
// the pid may belong to another process.
bool SessionProcess::running() {
    if (pid_ <= 0 || ended_) {
        return false;
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ended_ = true;
    }
    return !ended_;
}

// Polls in 50 ms slices until the deadline and reads one byte at a time, so nothing after the
// newline is consumed; Xvfb writing "1\n" yields "1". End of file or a read error returns what
// came so far.
std::string SessionProcess::firstLine(std::chrono::milliseconds limit) {
    std::string line;
    const QDeadlineTimer deadline(limit);
    while (readyFd_ >= 0 && !deadline.hasExpired()) {
        pollfd watched{readyFd_, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0) {
            continue;
        }
        char c = 0;
        if (::read(readyFd_, &c, 1) != 1 || c == '\n') {
            break;
        }
        line.push_back(c);
    }
    return line;
}

std::string SessionProcess::output() const {
    return readAll(output_);
}

// SIGKILL goes to the group even when the leader ended on SIGTERM, so children it left behind are
// killed too; the blocking waitpid only runs if the leader outlived the kill.
void SessionProcess::stop() {
    if (!running()) {
        return;
    }
    // The whole process group: a tool the program started (and that may hang) goes with it.
    ::kill(-pid_, SIGTERM);
    const QDeadlineTimer deadline(5s);
    while (running() && !deadline.hasExpired()) {
        ::usleep(10'000);
    }
    ::kill(-pid_, SIGKILL);
    if (running()) {
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
}

DesktopSession::DesktopSession(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_ / "run");
    ::chmod((folder_ / "run").c_str(), 0700);
    // The object's address in hex keeps connection names of two sessions alive in one process
    // apart.
    const QString unique = QString::number(reinterpret_cast<quintptr>(this), 16);
    sessionName_ = QStringLiteral("desktop-session-") + unique;
    accessibilityName_ = QStringLiteral("desktop-accessibility-") + unique;
    if (!fs::exists(busLauncher)) {
        failure_ = std::string(busLauncher) + " fehlt (Paket at-spi2-core)";
        return;
    }
    if (startDisplay() && startSessionBus()) {
        startAccessibilityBus();
    }
}

// The named connections are dropped before their daemons are killed; the processes then end in
// reverse start order.
DesktopSession::~DesktopSession() {
    QDBusConnection::disconnectFromBus(accessibilityName_);
    QDBusConnection::disconnectFromBus(sessionName_);
    launcher_.reset();
    dbus_.reset();
    xserver_.reset();
}

QDBusConnection DesktopSession::sessionBus() const {
    return QDBusConnection(sessionName_);
}

QDBusConnection DesktopSession::accessibilityBus() const {
    return QDBusConnection(accessibilityName_);
}

// Host variables are filtered out, then the session's own appended; display_ and sessionAddress_
// hold whatever the steps run so far have set.
std::vector<std::string> DesktopSession::environment() const {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!belongsToHost(*entry)) {
            result.emplace_back(*entry);
        }
    }
    result.push_back("DISPLAY=" + display_);
    result.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionAddress_);
    result.push_back("XDG_RUNTIME_DIR=" + (folder_ / "run").string());
    return result;
}

std::unique_ptr<SessionProcess> DesktopSession::start(const std::vector<std::string>& arguments,
                                                      const fs::path& output) const {
    return std::make_unique<SessionProcess>(arguments, environment(), output);
}

bool DesktopSession::startDisplay() {
    // The server picks a free display itself and names it on the ready pipe once it takes connections.
    xserver_ = std::make_unique<SessionProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24",
                                 "-nolisten", "tcp", "-noreset"},
        environment(), folder_ / "xvfb.log", true);
    const std::string number = xserver_->firstLine(30s);
    if (number.empty()) {
        failure_ = "Xvfb meldet keine Anzeige: " + xserver_->output();
        return false;
    }
    // Xvfb names only the number, e.g. "1", which becomes ":1".
    display_ = ":" + number;
    return true;
}

bool DesktopSession::startSessionBus() {
    const fs::path socket = folder_ / "session-bus";
    sessionAddress_ = "unix:path=" + socket.string();
    dbus_ = std::make_unique<SessionProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=" + sessionAddress_},
        environment(), folder_ / "dbus.log");
    // The wait ends when the socket appears or the daemon dies; the running() check after it tells
    // the two apart.
    if (!waitFor([&] { return fs::exists(socket) || !dbus_->running(); }, 30s) || !dbus_->running()) {
        failure_ = "Sitzungsbus startet nicht: " + dbus_->output();
        return false;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(sessionAddress_), sessionName_);
    // Looks the connection up by name each time rather than relying on the copy in bus.
    if (!waitFor([&] { return QDBusConnection(sessionName_).isConnected(); }, 30s)) {
        failure_ = "Keine Verbindung zum Sitzungsbus: " + bus.lastError().message().toStdString();
        return false;
    }
    return true;
}

bool DesktopSession::startAccessibilityBus() {
    launcher_ =
        std::make_unique<SessionProcess>(std::vector<std::string>{busLauncher, "--launch-immediately"},
                                         environment(), folder_ / "at-spi-bus-launcher.log");
    QDBusConnection session = sessionBus();
    if (!waitFor(
            [&] {
                // Either the launcher registered its name on the session bus, or it died, which
                // the check below turns into a failure.
                return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value() ||
                       !launcher_->running();
            },
            30s) ||
        !launcher_->running()) {
        failure_ = "at-spi-bus-launcher meldet sich nicht: " + launcher_->output();
        return false;
    }
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Blocks for at most 30 000 ms; an error reply makes the QDBusReply invalid.
    const QDBusReply<QString> address = session.call(ask, QDBus::Block, 30'000);
    if (!address.isValid() || address.value().isEmpty()) {
        failure_ = "Keine Adresse des Barrierefreiheitsbusses: " + address.error().message().toStdString();
        return false;
    }
    QDBusConnection::connectToBus(address.value(), accessibilityName_);
    if (!waitFor([&] { return accessibilityBus().isConnected(); }, 30s)) {
        failure_ = "Keine Verbindung zum Barrierefreiheitsbus " + address.value().toStdString();
        return false;
    }
    // What a screen reader does as it starts: it says so, and the toolkits of programs that start now
    // switch their bridge on.
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        // Properties.Set takes interface, property and a D-Bus variant, hence the QDBusVariant
        // wrapper around true.
        enable << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property)
               << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = session.call(enable, QDBus::Block, 30'000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            failure_ = "org.a11y.Status." + std::string(property) + ": " + reply.errorMessage().toStdString();
            return false;
        }
    }
    return true;
}

}  // namespace velmora::app::testing
