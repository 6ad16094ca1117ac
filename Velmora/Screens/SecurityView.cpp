/*
 * Shows the security checks of the current presentation as a scrolling list of SecurityCheckRow,
 * or a placeholder when there are none, inside an ActionResultContainer for the security context's
 * outcome. rebuild makes all rows anew when the presentation changes, when the focused record
 * changes, and when the helper state differs from the one last built. Changes in the helper's
 * activity reach refreshActions, then SecurityFixes::refresh, whose changed signal runs showFixes
 * to update the result and every row. One SecurityFixes is shared by all rows, so starting and
 * holding fixes is decided in one place.
 */
#include "Velmora/Screens/SecurityView.hpp"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/PresentationSnapshot.hpp"
#include "Velmora/Components/EmptyStateWidget.hpp"
#include "Velmora/Components/NoticeLabel.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/ScrollPane.hpp"
#include "Velmora/Components/WidgetDisposal.hpp"
#include "Velmora/Screens/SecurityCheckRow.hpp"
#include "Velmora/Screens/SecurityFixes.hpp"
#include "Velmora/Shell/AppModel.hpp"
#include "Velmora/Navigation/MainWindowModel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app {

// fixes_ reads environment_.actions, so it relies on environment_ being set before it.
SecurityView::SecurityView(AppModel* appModel, PrerequisitesModel* prerequisites, MainWindowModel* window,
                           Environment environment, QWidget* parent)
    : QWidget(parent),
      appModel_(appModel),
      prerequisites_(prerequisites),
      window_(window),
      environment_(std::move(environment)),
      fixes_(new SecurityFixes(appModel, environment_.actions, this)) {
    setObjectName(QStringLiteral("securityScreen"));
    // content holds both the placeholder and the list, and the result container places it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new EmptyStateWidget(content);
    placeholder_->setObjectName(QStringLiteral("securityPlaceholder"));
    placeholder_->setContent("lock.shield", QStringLiteral("Noch keine Sicherheitsprüfung"),
                             QStringLiteral("Der Sicherheitsstatus erscheint nach dem nächsten Scan."));
    column->addWidget(placeholder_);
    scroll_ = new QScrollArea(content);
    scroll_->setObjectName(QStringLiteral("securityList"));
    ScrollPane::setUp(scroll_);
    column->addWidget(scroll_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    result_ = new ActionResultContainer(environment_.actions, ostrakit::ActionContext::security, content, this);
    outer->addWidget(result_);
    connect(result_, &ActionResultContainer::openSettingsRequested, this, [this](const QString& url) {
        if (environment_.openURL) {
            environment_.openURL(url.toStdString());
        }
    });

    connect(appModel_, &AppModel::presentationChanged, this, &SecurityView::rebuild);
    // The prerequisites change for many reasons; only the helper's state matters here, and rebuilding
    // for nothing would take the keyboard focus off a button.
    connect(prerequisites_, &PrerequisitesModel::changed, this, [this] {
        if (prerequisites_->helperState() != shownHelperState_) {
            rebuild();
        }
    });
    // Rebuilding moves the highlight; the scroll waits one event-loop turn so the new rows have
    // been laid out.
    connect(window_, &MainWindowModel::focusedRecordIDChanged, this, [this] {
        rebuild();
        QTimer::singleShot(0, this, &SecurityView::scrollToFocus);
    });
    connect(fixes_, &SecurityFixes::changed, this, &SecurityView::showFixes);
    if (environment_.activity) {
        // The token is kept so the destructor can remove the observer, and the callback never
        // reaches a destroyed view.
        activityToken_ = environment_.activity->observe([this] { refreshActions(); });
    }
    rebuild();
}

SecurityView::~SecurityView() {
    if (environment_.activity) {
        environment_.activity->removeObserver(activityToken_);
    }
}

bool SecurityView::isShowingPlaceholder() const {
    // isHidden reflects the last setVisible call even while the screen itself is not shown.
    return !placeholder_->isHidden();
}

QList<SecurityCheckRow*> SecurityView::rows() const {
    // Rows are direct children of listContent_; the notice and stretch are not rows, so they never
    // appear here.
    return listContent_ ? listContent_->findChildren<SecurityCheckRow*>(QString(), Qt::FindDirectChildrenOnly)
                        : QList<SecurityCheckRow*>{};
}

// Linear search by check id; null when no row carries it.
SecurityCheckRow* SecurityView::row(const std::string& checkID) const {
    for (auto* row : rows()) {
        if (row->check().id == checkID) {
            return row;
        }
    }
    return nullptr;
}

void SecurityView::refreshActions() {
    fixes_->refresh();
}

void SecurityView::showFixes() {
    // The outcome shows only once its presentation is in; a new action's start clears it at once.
    if (fixes_->isSettled()) {
        result_->refresh();
    }
    // Rows are refreshed even while a fix is held, so the held check keeps showing as running.
    for (auto* row : rows()) {
        row->refreshActions();
    }
}

void SecurityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The rows have their places only once the shown screen has been laid out.
    QTimer::singleShot(0, this, &SecurityView::scrollToFocus);
}

void SecurityView::rebuild() {
    const auto& snapshot = appModel_->presentation();
    // A missing presentation and one with no checks both show the placeholder.
    const bool hasChecks = snapshot && !snapshot->security.checks.empty();
    placeholder_->setVisible(!hasChecks);
    scroll_->setVisible(hasChecks);
    // Keeps the reader where it was while the rows are made anew.
    const int position = scroll_->verticalScrollBar()->value();
    // Stored for the prerequisites handler in the constructor, which compares against it.
    shownHelperState_ = prerequisites_->helperState();
    // The old notice goes away with the old content, so the pointer is cleared before new content
    // is made.
    notice_ = nullptr;
    listContent_ = new QWidget;
    listContent_->setObjectName(QStringLiteral("securityRows"));
    auto* column = new QVBoxLayout(listContent_);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    if (hasChecks) {
        const auto& helperState = prerequisites_->helperState();
        // helperNotice gives text only for some helper states; when it does, the notice stands
        // above the rows.
        if (const auto text = ostrakit::SecurityOverview::helperNotice(helperState)) {
            notice_ = new NoticeLabel(PlainText::from(*text), listContent_);
            notice_->setObjectName(QStringLiteral("securityHelperNotice"));
            column->addWidget(notice_);
            column->addSpacing(4);
        }
        const auto& focused = window_->focusedRecordID();
        for (const auto& check : snapshot->security.checks) {
            // Only the row whose id equals the focused record id is highlighted.
            column->addWidget(new SecurityCheckRow(check, fixes_, helperState,
                                                   focused && *focused == check.id, environment_.openURL,
                                                   listContent_));
        }
    }
    // The stretch keeps a short list at the top of the pane.
    column->addStretch(1);
    WidgetDisposal::replaceContent(scroll_, listContent_);
    // QScrollBar clamps the value to its range, so a shorter new list ends at its bottom.
    scroll_->verticalScrollBar()->setValue(position);
}

void SecurityView::scrollToFocus() {
    const auto& focused = window_->focusedRecordID();
    // Nothing to do without a focused record, or when no row here has its id.
    if (!focused) {
        return;
    }
    auto* target = row(*focused);
    if (!target) {
        return;
    }
    // Activating the layout first makes target->y() the row's current place.
    listContent_->layout()->activate();
    // The last rows cannot reach the top; the list then ends at its bottom.
    scroll_->verticalScrollBar()->setValue(target->y());
}

}  // namespace velmora::app
