#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "Ostrakit/Monitoring/NotificationDestination.hpp"
#include "Velmora/Navigation/MainSection.hpp"

namespace velmora::app {

class MainWindowModel;

// Where a caller outside the main window wants it opened.
struct MainWindowRequest {
    MainSection section = MainSection::overview;
    std::optional<std::string> focusedRecordID;

    // A notification's destination: a check opens security focused on the check's kind, an application
    // the apps section focused on the application, the history the history with nothing focused.
    static MainWindowRequest forTarget(const ostrakit::NotificationDestination& target);

    friend bool operator==(const MainWindowRequest&, const MainWindowRequest&) = default;
};

// The one mailbox through which code without a window (a notification click, the tray panel) opens the
// main window at a section and record: the request waits here until the window takes it, so it also
// reaches a window that did not exist yet when the request was made.
class MainWindowNavigator : public QObject {
    Q_OBJECT
  public:
    explicit MainWindowNavigator(QObject* parent = nullptr);

    const std::optional<MainWindowRequest>& request() const { return request_; }
    void setRequest(std::optional<MainWindowRequest> request);

    // Opens (or creates) the main window; set by whoever owns the windows. Not observed.
    std::function<void()> openWindow;
    // Brings the application to the front.
    std::function<void()> activateApplication;

    // Stores the request, opens the window when it can, activates the application.
    void open(MainWindowRequest request);

    // The window's side: applies a waiting request to the window's model and clears it. Nothing to do
    // without one.
    void deliver(MainWindowModel& window);

  signals:
    void requestChanged();

  private:
    std::optional<MainWindowRequest> request_;
};

}  // namespace velmora::app
