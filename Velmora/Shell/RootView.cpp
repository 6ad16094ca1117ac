#include "Velmora/Shell/RootView.hpp"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/InventorySearchField.hpp"
#include "Velmora/Components/ListFilterMenu.hpp"
#include "Velmora/Components/NextTurn.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Shell/LastCheckedText.hpp"
#include "Velmora/Shell/MainWindowNavigator.hpp"
#include "Velmora/Shell/ScanToolbarItem.hpp"
#include "Velmora/Shell/SidebarView.hpp"

namespace velmora::app {

RootView::RootView(AppModel* appModel, MainWindowNavigator* navigator, Now now, CurrentCalendar calendar,
                   QWidget* parent)
    : QMainWindow(parent),
      appModel_(appModel),
      navigator_(navigator),
      now_(now ? std::move(now) : Now([] { return velmora::support::Date::now(); })),
      calendar_(std::move(calendar)) {
    setObjectName(QStringLiteral("mainWindow"));
    resize(1000, 680);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("mainSplit"));
    split->setChildrenCollapsible(false);
    sidebar_ = new SidebarView(split);
    sidebar_->setMinimumWidth(170);
    sidebar_->setMaximumWidth(240);
    stack_ = new QStackedWidget(split);
    stack_->setObjectName(QStringLiteral("detail"));
    stack_->setMinimumWidth(561);
    split->addWidget(sidebar_);
    split->addWidget(stack_);
    split->setStretchFactor(1, 1);
    split->setSizes({190, 810});
    setCentralWidget(split);

    toolbar_ = addToolBar(QStringLiteral("Symbolleiste"));
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    statusLine_ = new QLabel(toolbar_);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setTextFormat(Qt::PlainText);
    statusLine_->setContentsMargins(8, 0, 8, 0);
    Palette::dim(statusLine_);
    toolbar_->addWidget(statusLine_);
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    searchField_ = new InventorySearchField(&window_, toolbar_);
    searchAction_ = toolbar_->addWidget(searchField_);
    for (const auto& [section, context] :
         {std::pair{MainSection::permissions, ostrakit::FilterContext::permissions},
          std::pair{MainSection::autostart, ostrakit::FilterContext::autostart}}) {
        auto* menu = new ListFilterMenu(&window_, section, context, toolbar_);
        filterMenus_[section] = {menu, toolbar_->addWidget(menu)};
    }
    scanItem_ = new ScanToolbarItem(appModel, toolbar_);
    toolbar_->addWidget(scanItem_);
    // One height in every section, that of the tallest item any section shows (a filter button stands
    // taller than the search field): a toolbar only as high as what the section shows grew and shrank
    // between sections and moved the sidebar, the screen and the scan button with it. A screen may put an
    // item of its own in later (the apps list's filter), so the height is worked out again whenever the
    // toolbar is laid out anew.
    toolbar_->installEventFilter(this);
    keepToolbarHeight();

    connect(sidebar_, &SidebarView::selectionChanged, &window_, &MainWindowModel::setSection);
    connect(&window_, &MainWindowModel::sectionChanged, this, &RootView::showSection);
    connect(&window_, &MainWindowModel::removalRequestChanged, this, &RootView::presentRemovalSheet);
    connect(appModel_, &AppModel::monitoringChanged, this, [this] {
        sidebar_->setUnreadCount(appModel_->monitoring().unreadCount);
        refreshStatusLine();
    });
    // The status line names the day of the last check only once that day has passed, so apart from
    // changes of state its text changes at midnight: that is when it is refreshed, not every minute.
    dayTicker_ = new QTimer(this);
    dayTicker_->setSingleShot(true);
    connect(dayTicker_, &QTimer::timeout, this, [this] {
        refreshStatusLine();
        scheduleDayTick();
    });

    sidebar_->setUnreadCount(appModel_->monitoring().unreadCount);
    refreshStatusLine();
    showSection();
    if (navigator_ != nullptr) {
        connect(navigator_, &MainWindowNavigator::requestChanged, this,
                [this] { navigator_->deliver(window_); });
        navigator_->deliver(window_);
    }
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_ && event->type() == QEvent::LayoutRequest) {
        keepToolbarHeight();
    }
    return QMainWindow::eventFilter(watched, event);
}

void RootView::keepToolbarHeight() {
    int tallest = 0;
    for (QAction* action : toolbar_->actions()) {
        if (const QWidget* item = toolbar_->widgetForAction(action)) {
            // What the toolbar's layout gives the item when it is shown, hidden ones included.
            const QSize shown = item->sizeHint()
                                    .expandedTo(item->minimumSizeHint())
                                    .boundedTo(item->maximumSize())
                                    .expandedTo(item->minimumSize());
            tallest = std::max(tallest, shown.height());
        }
    }
    const QMargins margins = toolbar_->layout()->contentsMargins();
    toolbar_->setMinimumHeight(tallest + margins.top() + margins.bottom());
}

void RootView::showEvent(QShowEvent* event) {
    refreshStatusLine();
    scheduleDayTick();
    QMainWindow::showEvent(event);
}

void RootView::scheduleDayTick() {
    // A day lasts 23 to 25 hours where the clocks change: 26 hours after today's start lies in tomorrow.
    const auto now = now_();
    const auto calendar = calendar_();
    const auto today = calendar.startOfDay(now);
    const auto tomorrow =
        today ? calendar.startOfDay(velmora::support::Date::fromUnixTime(today->unixTime() + 26 * 3600.0))
              : std::nullopt;
    const double seconds = tomorrow ? tomorrow->unixTime() - now.unixTime() : 3600.0;
    dayTicker_->start(static_cast<int>(std::ceil(std::clamp(seconds, 1.0, 26 * 3600.0) * 1000.0)));
}

void RootView::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        startOver();
    }
}

void RootView::startOver() {
    window_.startOver();
    for (const auto& [section, maker] : makers_) {
        if (factories_.contains(section)) {
            continue;
        }
        QWidget*& made = screens_[section];
        if (made != nullptr) {
            stack_->removeWidget(made);
            // Later, not now: the close may come from within one of the screen's own handlers.
            made->deleteLater();
            made = nullptr;
        }
        factories_[section] = maker;
    }
    showSection();
}

void RootView::hideEvent(QHideEvent* event) {
    dayTicker_->stop();
    QMainWindow::hideEvent(event);
}

QWidget* RootView::currentScreen() const {
    return stack_->currentWidget();
}

QWidget* RootView::screen(MainSection section) {
    makeScreen(section);
    QWidget*& screen = screens_[section];
    if (screen == nullptr) {
        // Until the section's screen is put in place; made only when needed, as the screens that are
        // put in never show theirs.
        auto* placeholder = new EmptyStateWidget;
        placeholder->setObjectName(QStringLiteral("screenPlaceholder"));
        placeholder->setContent(symbolName(section), title(section), {});
        stack_->addWidget(placeholder);
        screen = placeholder;
    }
    return screen;
}

QString RootView::statusLine() const {
    return statusLine_->text();
}

bool RootView::isTicking() const {
    return dayTicker_->isActive();
}

bool RootView::isSearchVisible() const {
    return searchAction_->isVisible();
}

ListFilterMenu* RootView::filterMenu(MainSection section) const {
    const auto found = filterMenus_.find(section);
    return found == filterMenus_.end() ? nullptr : found->second.first;
}

bool RootView::isFilterMenuVisible(MainSection section) const {
    const auto found = filterMenus_.find(section);
    return found != filterMenus_.end() && found->second.second->isVisible();
}

void RootView::setScreen(MainSection section, QWidget* screen) {
    factories_.erase(section);
    makers_.erase(section);
    replaceScreen(section, screen);
    showSection();
}

void RootView::setScreenFactory(MainSection section, ScreenFactory factory) {
    makers_[section] = factory;
    factories_[section] = std::move(factory);
    if (window_.section() == section) {
        showSection();
    }
}

void RootView::makeScreen(MainSection section) {
    const auto pending = factories_.find(section);
    if (pending == factories_.end()) {
        return;
    }
    const ScreenFactory factory = std::move(pending->second);
    factories_.erase(pending);
    replaceScreen(section, factory());
}

void RootView::replaceScreen(MainSection section, QWidget* screen) {
    QWidget*& shown = screens_[section];
    stack_->addWidget(screen);
    if (shown != nullptr) {
        // Taking the current page away would show some other section's screen for a moment.
        if (stack_->currentWidget() == shown) {
            stack_->setCurrentWidget(screen);
        }
        stack_->removeWidget(shown);
        shown->deleteLater();
    }
    shown = screen;
}

void RootView::refreshStatusLine() {
    statusLine_->setText(lastCheckedText(appModel_->monitoring(), now_(), calendar_()));
}

void RootView::showSection() {
    const MainSection section = window_.section();
    sidebar_->setSelection(section);
    setWindowTitle(title(section));
    searchAction_->setVisible(InventorySearchField::prompt(section).has_value());
    for (const auto& [menuSection, menu] : filterMenus_) {
        menu.second->setVisible(menuSection == section);
    }
    if (isVisible() && factories_.contains(section)) {
        // Made in this turn, shown in the next: making a screen and laying it out and filling it in one
        // turn held the window up for longer than a frame. The screen shown so far stays for that turn.
        makeScreen(section);
        inNextTurn(this, [this, section] {
            if (window_.section() == section) {
                stack_->setCurrentWidget(screen(section));
            }
        });
        return;
    }
    stack_->setCurrentWidget(screen(section));
}

void RootView::presentRemovalSheet() {
    const auto& request = window_.removalRequest();
    if (!request) {
        if (removalSheet_ != nullptr) {
            removalSheet_->close();
        }
        return;
    }
    if (!removalSheetFactory_ || removalSheet_ != nullptr) {
        return;
    }
    removalSheet_ = removalSheetFactory_(*request, this);
    if (removalSheet_ == nullptr) {
        return;
    }
    removalSheet_->setWindowModality(Qt::WindowModal);
    // The sheet holds the window back from its keys; the commands the window carries go with it.
    removalSheet_->addActions(actions());
    removalSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(removalSheet_, &QDialog::finished, this, [this] {
        removalSheet_ = nullptr;
        window_.setRemovalRequest(std::nullopt);
    });
    removalSheet_->open();
}

}  // namespace velmora::app
