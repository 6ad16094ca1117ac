/*
 * Builds two status rows side by side in one layout and shows at most one of them, following the
 * search's phase. The searching row has a spinner, the title and a cancel button. The cancelled
 * row has a notice and a retry button. Cancel acts directly on the shared search, while retry
 * calls the owner's callback, which the click connection keeps. follow runs once at the end of
 * construction and again on each phaseChanged, so the view matches the search from the start.
 */
#include "Velmora/Components/SearchStatusView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Models/CancellableSearch.hpp"

namespace velmora::app {

namespace {

// Both rows share these settings: no margins and 8 pixels between items, so they line up with the
// content around the view.
QHBoxLayout* statusRow(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// A plain-text label with the given object name, dimmed through Palette.
QLabel* dimmedText(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = PlainText::label(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    Palette::dim(label);
    return label;
}

}  // namespace

SearchStatusView::SearchStatusView(CancellableSearch& search, const QString& searchingTitle,
                                   std::function<void()> retry, QWidget* parent)
    : QWidget(parent), search_(search) {
    setObjectName(QStringLiteral("searchStatusView"));
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    searching_ = new QWidget(this);
    searching_->setObjectName(QStringLiteral("searchingRow"));
    // The row widget itself carries the searching title as its accessible name, the same text its
    // label shows.
    searching_->setAccessibleName(searchingTitle);
    QHBoxLayout* searchingLayout = statusRow(searching_);
    auto* spinner = new BusyIndicator(14, searching_);
    searchingLayout->addWidget(spinner, 0, Qt::AlignVCenter);
    searchingLayout->addWidget(dimmedText(searchingTitle, "searchingTitle", searching_), 0, Qt::AlignVCenter);
    searchingLayout->addStretch(1);
    searchingLayout->addSpacing(8);
    cancel_ = new QPushButton(PlainText::buttonText(QStringLiteral("Suche abbrechen")), searching_);
    cancel_->setObjectName(QStringLiteral("cancelSearchButton"));
    // A button that is not auto-default does not become the dialog's default button when it takes
    // focus, so Enter does not cancel the search by accident.
    cancel_->setAutoDefault(false);
    searchingLayout->addWidget(cancel_, 0, Qt::AlignVCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { search_.cancel(); });
    stack->addWidget(searching_);

    cancelled_ = new QWidget(this);
    cancelled_->setObjectName(QStringLiteral("cancelledRow"));
    QHBoxLayout* cancelledLayout = statusRow(cancelled_);
    cancelledLayout->addWidget(
        dimmedText(QStringLiteral("Suche abgebrochen – es wird nichts angeboten."), "cancelledText", cancelled_), 0,
        Qt::AlignVCenter);
    cancelledLayout->addStretch(1);
    cancelledLayout->addSpacing(8);
    retry_ = new QPushButton(PlainText::buttonText(QStringLiteral("Erneut suchen")), cancelled_);
    retry_->setObjectName(QStringLiteral("retrySearchButton"));
    retry_->setAutoDefault(false);
    cancelledLayout->addWidget(retry_, 0, Qt::AlignVCenter);
    // The retry callback is moved into the lambda. An empty std::function is skipped, so a view
    // built without retry has a button that does nothing.
    connect(retry_, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry) {
            retry();
        }
    });
    stack->addWidget(cancelled_);

    connect(&search_, &CancellableSearch::phaseChanged, this, &SearchStatusView::follow);
    follow();
}

void SearchStatusView::follow() {
    const CancellableSearch::Phase phase = search_.phase();
    searching_->setVisible(phase == CancellableSearch::Phase::searching);
    cancelled_->setVisible(phase == CancellableSearch::Phase::cancelled);
    // Idle and finished leave no line behind.
    const bool shows = phase == CancellableSearch::Phase::searching || phase == CancellableSearch::Phase::cancelled;
    // When neither row shows, the Ignored vertical policy and the zero maximum height make the
    // empty view take no room in its parent layout. For example, once the phase is finished both
    // rows are hidden and the height is capped at 0.
    setSizePolicy(QSizePolicy::Preferred, shows ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    setMaximumHeight(shows ? QWIDGETSIZE_MAX : 0);
}

}  // namespace velmora::app
