#pragma once

#include <functional>

#include <QFrame>
#include <QString>

#include "Support/Calendar.hpp"
#include "Support/Date.hpp"

class QPushButton;
class QVBoxLayout;

namespace ostrakit {
class OnboardingModel;
}

namespace velmora::app {

class AppModel;
class MainWindowNavigator;
class PrerequisitesModel;

// The small window that opens from the tray item: whether the monitoring works and when it last
// checked, what needs attention (a critical security setting, missing prerequisites, a history that is
// not stored, failed sources), the last changes, and the ways into the rest of the application. It keeps
// nothing of its own: it is built anew from the models whenever one of them changes while it is open.
class MenuBarPanel : public QFrame {
    Q_OBJECT
  public:
    using Now = std::function<velmora::support::Date()>;
    // Asked whenever the text about the last check is made, so a changed time zone shows at once.
    using CurrentCalendar = std::function<velmora::support::Calendar()>;

    static constexpr int panelWidth = 380;

    // `onboarding` may be null (no settings store); "Einrichtung öffnen …" then only opens the window.
    MenuBarPanel(AppModel& appModel, PrerequisitesModel& prerequisites, ostrakit::OnboardingModel* onboarding,
                 MainWindowNavigator& navigator, Now now = {},
                 CurrentCalendar calendar = &velmora::support::Calendar::current, QWidget* parent = nullptr);

    // Builds the content from the models' current values.
    void rebuild();

    // Opens below (or above) a point on screen, kept on the screen.
    void popUp(const QPoint& anchor);

  signals:
    // The panel's own way to open the main window and bring the application to the front.
    void mainWindowRequested();
    // A link for the system to open (System Settings' privacy pane).
    void linkRequested(const QString& url);
    void quitRequested();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Tells a reader that the panel opened and puts the focus into it.
    void announce();
    // "Hauptfenster öffnen", which answers Return, in the content shown now.
    QPushButton* defaultButton() const;
    void addHeader(QVBoxLayout* stack);
    void addNotices(QVBoxLayout* stack);
    void addRecentChanges(QVBoxLayout* stack);
    void addButtons(QVBoxLayout* stack);
    QPushButton* linkButton(const QString& text, const char* objectName);

    AppModel& appModel_;
    PrerequisitesModel& prerequisites_;
    ostrakit::OnboardingModel* onboarding_;
    MainWindowNavigator& navigator_;
    Now now_;
    CurrentCalendar calendar_;
    QWidget* content_ = nullptr;
    // Set by popUp(), which rebuilt the content just before showing it.
    bool freshForShow_ = false;
};

}  // namespace velmora::app
