/*
 * Builds the toolbar scan control from a text-and-icon tool button and a 16-point busy indicator
 * in one horizontal layout. refresh runs on every monitoringChanged: it shows the spinner while
 * the model reports isScanning and the button otherwise, so after each call exactly one of them is
 * visible. A click only calls the model's scanNow. The size hint covers the larger child in each
 * direction, so switching between them never resizes the item.
 */
#include "Velmora/Shell/ScanToolbarItem.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QToolButton>

#include "Velmora/Components/BusyIndicator.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SymbolIcons.hpp"
#include "Velmora/Shell/AppModel.hpp"

namespace velmora::app {

ScanToolbarItem::ScanToolbarItem(AppModel* appModel, QWidget* parent) : QWidget(parent), appModel_(appModel) {
    setObjectName(QStringLiteral("scanToolbarItem"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("scanButton"));
    button_->setText(PlainText::buttonText(QStringLiteral("Jetzt scannen")));
    button_->setIcon(SymbolIcons::icon("arrow.clockwise", Palette::primaryText()));
    button_->setProperty(SymbolIcons::symbolProperty, QStringLiteral("arrow.clockwise"));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setToolTip(QStringLiteral("Jetzt scannen"));
    button_->setFocusPolicy(Qt::StrongFocus);
    progress_ = new BusyIndicator(16, this);
    progress_->setObjectName(QStringLiteral("scanProgress"));
    progress_->setAccessibleName(QStringLiteral("Scan läuft"));
    progress_->setToolTip(QStringLiteral("Scan läuft"));
    layout->addWidget(button_);
    layout->addWidget(progress_, 0, Qt::AlignCenter);
    connect(button_, &QToolButton::clicked, this, [this] { appModel_->scanNow(); });
    connect(appModel_, &AppModel::monitoringChanged, this, &ScanToolbarItem::refresh);
    // Initial call so the item opens showing whichever child matches the current state.
    refresh();
}

QSize ScanToolbarItem::sizeHint() const {
    // The spinner stands in the button's room: the item keeps one width whichever it shows, so the
    // search field and the filter button beside it stay where they are while a scan runs.
    const QMargins margins = layout()->contentsMargins();
    const QSize button = button_->sizeHint();
    const QSize spinner = progress_->sizeHint();
    // Each dimension is taken separately, plus the layout margins: a 120×28 button and a 16×16
    // spinner with margins 4, 0, 4, 0 give 128×28.
    return QSize(std::max(button.width(), spinner.width()), std::max(button.height(), spinner.height())) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ScanToolbarItem::refresh() {
    const bool scanning = appModel_->monitoring().isScanning;
    // The two visibilities are always set as opposites from the same flag.
    button_->setVisible(!scanning);
    progress_->setVisible(scanning);
}

}  // namespace velmora::app
