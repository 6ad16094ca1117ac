#pragma once

#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "Ostrakit/Actions/SecurityAction.hpp"

namespace ostrakit {
class ActionRunner;
}

namespace velmora::app {

class AppModel;

// The fixes of the security screen and what the screen shows of the runner. A fix the runner reports
// done was confirmed by a fresh scan, but that scan's presentation may reach the window after the
// runner's answer: until a presentation no longer offers the fix on its check, the check is shown as
// still running, nothing may start and no outcome is shown, so the screen never offers the fix it has
// just carried out. Fixes that stay on offer (the update search, the XProtect update) are not held.
// Without such a presentation the hold ends after the settle limit. Lives on the GUI thread.
class SecurityFixes : public QObject {
    Q_OBJECT
  public:
    static constexpr int settleLimit = 10'000;

    // `actions` may be null: then nothing may start.
    SecurityFixes(AppModel* appModel, ostrakit::ActionRunner* actions, QObject* parent = nullptr);

    bool canStartAction() const;
    std::optional<std::string> runningRecordID() const;
    // No fix started here is under way or waiting for its presentation: its outcome may show.
    bool isSettled() const { return !settling_ && !performed_; }
    void setSettleLimit(int milliseconds) { settleTimer_.setInterval(milliseconds); }

    // Starts the fix from the GUI thread's queue, without confirmation, in the security context.
    void start(ostrakit::SecurityAction action);
    // Whether the presentation shows the fix done: its check no longer offers it.
    bool presentationShows(ostrakit::SecurityAction action) const;

    // The runner or its activity lock changed.
    void refresh();

  signals:
    void changed();

  private:
    void settle();

    AppModel* appModel_;
    ostrakit::ActionRunner* actions_;
    std::optional<ostrakit::SecurityAction> performed_;
    std::optional<ostrakit::SecurityAction> settling_;
    QTimer settleTimer_;
};

}  // namespace velmora::app
