/*
 * Lays out the settings window as an unnumbered setup checklist, a divider and a right-aligned
 * recheck button, all in a column 560 wide. The recheck button asks the prerequisites model for
 * refresh(true) and is disabled while the model reports an update in progress. Each show the
 * application triggers itself asks for refresh(false).
 */
#include "Velmora/Shell/SettingsView.hpp"

#include <QFrame>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/SetupChecklistView.hpp"

namespace velmora::app {

SettingsView::SettingsView(PrerequisitesModel* prerequisites, QWidget* parent)
    : QWidget(parent), prerequisites_(prerequisites) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    // Fixed width; the height is what the content needs at that width.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget(this);
    content->setFixedWidth(560);
    outer->addWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // false turns off the number badges, and no trailing widget is passed.
    checklist_ = new SetupChecklistView(prerequisites_, false, nullptr, content);
    layout->addWidget(checklist_);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 12);
    buttons->addStretch(1);
    recheck_ = new QPushButton(PlainText::buttonText(QStringLiteral("Erneut prüfen")), content);
    recheck_->setObjectName(QStringLiteral("recheckButton"));
    buttons->addWidget(recheck_);
    layout->addLayout(buttons);

    // The true argument is the only difference from the refresh made on show.
    connect(recheck_, &QPushButton::clicked, this, [this] { prerequisites_->refresh(true); });
    connect(prerequisites_, &PrerequisitesModel::changed, this, &SettingsView::refresh);
    refresh();
}

// Runs on every changed signal, so the button comes back on once an update ends.
void SettingsView::refresh() {
    recheck_->setEnabled(!prerequisites_->isUpdatingPrerequisites());
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // only shows the application makes itself reread the prerequisites.
    if (!event->spontaneous()) {
        prerequisites_->refresh(false);
    }
}

}  // namespace velmora::app
