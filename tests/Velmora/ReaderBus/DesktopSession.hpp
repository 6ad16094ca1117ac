#pragma once

// A desktop of its own for one test: a virtual X display, a private session bus, and the desktop's
// accessibility bus with its registry, started as a user's login would start them. A screen reader is
// then any client of that accessibility bus; programs started into the session find the bus as they
// would on a desktop (through the session bus and the display), and are told that a reader is running.
#include <sys/types.h>

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::app::testing {

// A program of the session. It ends with the object, or with the test program if that dies first.
class SessionProcess {
  public:
    // Its output goes to `output`. With `readyLine` the program gets a pipe as its descriptor 3 and
    // writes its first line there once it is ready (the X server its display number): `firstLine()`.
    SessionProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::filesystem::path& output, bool readyLine = false);
    ~SessionProcess();
    SessionProcess(const SessionProcess&) = delete;
    SessionProcess& operator=(const SessionProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The first line the program wrote to its ready pipe, read within `limit`; empty if none came.
    std::string firstLine(std::chrono::milliseconds limit);
    std::string output() const;
    // Ends it: a polite request, then a kill.
    void stop();

  private:
    pid_t pid_ = -1;
    int readyFd_ = -1;
    bool ended_ = false;
    std::filesystem::path output_;
};

class DesktopSession {
  public:
    // Everything lives in `folder` (sockets, runtime files, the programs' output).
    explicit DesktopSession(const std::filesystem::path& folder);
    ~DesktopSession();

    // Empty when the session is up; otherwise what failed, with the programs' output.
    const std::string& failure() const { return failure_; }

    const std::string& display() const { return display_; }
    QDBusConnection sessionBus() const;
    QDBusConnection accessibilityBus() const;

    // The environment a program of this session starts with: the test's own, without anything that
    // would lead it to the host's display, buses or accessibility.
    std::vector<std::string> environment() const;

    // Starts a program into the session, its output in `output`.
    std::unique_ptr<SessionProcess> start(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output) const;

  private:
    bool startDisplay();
    bool startSessionBus();
    bool startAccessibilityBus();

    std::filesystem::path folder_;
    std::string failure_;
    std::string display_;
    std::string sessionAddress_;
    QString sessionName_;
    QString accessibilityName_;
    std::unique_ptr<SessionProcess> xserver_;
    std::unique_ptr<SessionProcess> dbus_;
    std::unique_ptr<SessionProcess> launcher_;
};

}  // namespace velmora::app::testing
