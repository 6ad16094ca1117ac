#pragma once

#include <functional>
#include <map>

#include <QMainWindow>

#include "Support/Calendar.hpp"
#include "Support/Date.hpp"
#include "Velmora/Navigation/MainSection.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"

class QAction;
class QDialog;
class QLabel;
class QStackedWidget;
class QTimer;
class QToolBar;

namespace velmora::app {

class AppModel;
class InventorySearchField;
class ListFilterMenu;
class MainWindowNavigator;
class ScanToolbarItem;
class SidebarView;

// The main window: the sidebar of sections beside the screen of the chosen one, a toolbar with the
// status line, the section's search field and the scan control. Screens are put in by whoever builds the
// window, either made or as a factory that makes the screen the first time its section is shown or the
// screen is asked for (chosen in the shown window, the screen is made in that turn of the event loop and
// takes its place in the next); a section without one shows a placeholder. It owns the window's model, which
// every screen shares; the title is the section's title. Navigation requests waiting in the navigator are
// applied when the window is made and whenever one arrives.
class RootView : public QMainWindow {
    Q_OBJECT
  public:
    using Now = std::function<velmora::support::Date()>;
    // Asked whenever the text about the last check is made, so a changed time zone shows at once.
    using CurrentCalendar = std::function<velmora::support::Calendar()>;
    // Makes the removal sheet for a request; the window opens it and clears the request when it closes.
    using RemovalSheetFactory = std::function<QDialog*(const RemovalRequest&, QWidget* parent)>;

    RootView(AppModel* appModel, MainWindowNavigator* navigator, Now now = {},
             CurrentCalendar calendar = &velmora::support::Calendar::current, QWidget* parent = nullptr);

    MainWindowModel* windowModel() { return &window_; }
    SidebarView* sidebar() const { return sidebar_; }
    ScanToolbarItem* scanItem() const { return scanItem_; }
    InventorySearchField* searchField() const { return searchField_; }
    QToolBar* toolbar() const { return toolbar_; }
    QWidget* currentScreen() const;
    // The section's screen, made now if only its factory was put in.
    QWidget* screen(MainSection section);
    bool hasMadeScreen(MainSection section) const { return !factories_.contains(section); }
    QString statusLine() const;
    bool isSearchVisible() const;
    // The list filter menu of the permissions or autostart section; none for the other sections.
    ListFilterMenu* filterMenu(MainSection section) const;
    bool isFilterMenuVisible(MainSection section) const;

    // Puts a section's screen in place of the one it has (the placeholder until its screen exists).
    void setScreen(MainSection section, QWidget* screen);
    // Puts in the maker of a section's screen; the placeholder stands until the screen is needed.
    using ScreenFactory = std::function<QWidget*()>;
    void setScreenFactory(MainSection section, ScreenFactory factory);
    void setRemovalSheetFactory(RemovalSheetFactory factory) { removalSheetFactory_ = std::move(factory); }
    // Mirrors whether the onboarding sheet is up into the window's model.
    void setOnboardingPresented(bool presented) { window_.setOnboardingPresented(presented); }

    // The status line follows the clock: refreshed on every change of state and, while the window is
    // shown, at midnight (when the last check's day begins to show).
    void refreshStatusLine();
    bool isTicking() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A closed window comes back as a new one: the model starts over and every screen made by a factory
    // is dropped, to be made afresh (without selections) when its section is shown next.
    void closeEvent(QCloseEvent* event) override;

  private:
    void startOver();
    void showSection();
    void makeScreen(MainSection section);
    void replaceScreen(MainSection section, QWidget* screen);
    void presentRemovalSheet();
    void scheduleDayTick();
    void keepToolbarHeight();

    AppModel* appModel_;
    MainWindowNavigator* navigator_;
    Now now_;
    CurrentCalendar calendar_;
    MainWindowModel window_;
    SidebarView* sidebar_;
    QStackedWidget* stack_;
    std::map<MainSection, QWidget*> screens_;
    // The factories of screens not made yet.
    std::map<MainSection, ScreenFactory> factories_;
    // Every factory put in, to make its screen again after the window was closed.
    std::map<MainSection, ScreenFactory> makers_;
    QToolBar* toolbar_;
    QLabel* statusLine_;
    InventorySearchField* searchField_;
    QAction* searchAction_;
    std::map<MainSection, std::pair<ListFilterMenu*, QAction*>> filterMenus_;
    ScanToolbarItem* scanItem_;
    RemovalSheetFactory removalSheetFactory_;
    QDialog* removalSheet_ = nullptr;
    QTimer* dayTicker_;
};

}  // namespace velmora::app
