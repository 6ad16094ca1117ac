/*
 * Builds the setup list inside a styled panel: one SetupStepRow per step in a fixed order, the
 * optional trailing widget, and a critical-toned footer under the panel. refresh runs on every
 * model change and hands each row its item from a SetupChecklist built from the model's status. It
 * shows the footer only while the model has an error message. Showing the view starts the model's
 * full disk access watch, and hiding it deletes that watch.
 */
#include "Velmora/Shell/SetupChecklistView.hpp"

#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "Ostrakit/Presentation/SetupChecklist.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/StatusLabel.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"
#include "Velmora/Shell/SetupStepRow.hpp"

namespace velmora::app {

using ostrakit::SetupStep;

SetupChecklistView::SetupChecklistView(PrerequisitesModel* model, bool numbered, QWidget* trailing,
                                       QWidget* parent)
    : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("setupChecklist"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 12);
    outer->setSpacing(6);

    auto* group = new QFrame(this);
    group->setObjectName(QStringLiteral("setupChecklistSection"));
    group->setFrameShape(QFrame::StyledPanel);
    group->setAutoFillBackground(true);
    QPalette groupPalette = group->palette();
    groupPalette.setColor(QPalette::Window, Palette::secondaryBackground());
    group->setPalette(groupPalette);
    auto* section = new QVBoxLayout(group);
    section->setContentsMargins(14, 10, 14, 10);
    section->setSpacing(8);
    // This order is both the row order and the index row(int) reads; badge numbers are index plus
    // one, so full disk access is 1 and launch at login is 4.
    const std::array steps = {SetupStep::fullDiskAccess, SetupStep::helper, SetupStep::notifications,
                              SetupStep::launchAtLogin};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        rows_[i] = new SetupStepRow(
            steps[i], numbered ? std::optional(static_cast<int>(i) + 1) : std::nullopt, model_, group);
        section->addWidget(rows_[i]);
    }
    if (trailing) {
        // Reparenting into the group gives the panel ownership, so the trailing widget is
        // destroyed with the view.
        trailing->setParent(group);
        section->addWidget(trailing);
    }
    outer->addWidget(group);

    footer_ = new StatusLabel(StatusLabel::Toned{ostrakit::PresentationTone::critical, QString()}, this);
    footer_->setObjectName(QStringLiteral("setupErrorFooter"));
    footer_->setContentsMargins(4, 0, 4, 0);
    outer->addWidget(footer_);

    connect(model_, &PrerequisitesModel::changed, this, &SetupChecklistView::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            model_->refresh(false);
        }
    });
    refresh();
}

void SetupChecklistView::refresh() {
    // The helper row shows the state being read, not the one last resolved.
    const ostrakit::SetupChecklist checklist(model_->status(model_->helperState()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A step the checklist has no item for leaves its row as it was.
        if (const auto item = checklist.item(rows_[i]->step())) {
            rows_[i]->setItem(*item);
        }
    }
    const auto message = model_->errorMessage();
    footer_->setVisible(message.has_value());
    footer_->setStatus(StatusLabel::Toned{ostrakit::PresentationTone::critical,
                                          message ? PlainText::message(*message) : QString()});
}

bool SetupChecklistView::isWatchingFullDiskAccess() const {
    return watch_ && watch_->isActive();
}

void SetupChecklistView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // QPointer turns null once the timer is destroyed, so a new watch starts only when none is
    // alive.
    if (!watch_) {
        watch_ = model_->watchFullDiskAccess(this);
    }
}

void SetupChecklistView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Deleting through a null QPointer does nothing; after a deletion the pointer reads null, so
    // the next show starts a fresh watch.
    delete watch_.data();
}

}  // namespace velmora::app
