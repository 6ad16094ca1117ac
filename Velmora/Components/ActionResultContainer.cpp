/*
 * Stacks a banner area above a screen's content and keeps the banner in step with the runner's
 * result for this container's context. refresh() asks the runner for that result, then either
 * shows the banner with it or hides the area and clears the banner. It runs once at construction
 * and again after a dismissal; at other times the owner calls it.
 */
#include "Velmora/Components/ActionResultContainer.hpp"

#include <QVBoxLayout>

#include "Velmora/Components/ActionResultBanner.hpp"

namespace velmora::app {

ActionResultContainer::ActionResultContainer(ostrakit::ActionRunner* actions, ostrakit::ActionContext context,
                                             QWidget* content, QWidget* parent)
    : QWidget(parent), actions_(actions), context_(context), content_(content) {
    setObjectName(QStringLiteral("actionResultContainer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bannerArea_ = new QWidget(this);
    auto* padding = new QVBoxLayout(bannerArea_);
    padding->setContentsMargins(12, 12, 12, 0);
    banner_ = new ActionResultBanner(bannerArea_);
    padding->addWidget(banner_);
    column->addWidget(bannerArea_);
    // Stretch 1 gives the content all spare height, and the banner area takes only its own height.
    column->addWidget(content_, 1);

    // After the runner is told, the container refreshes itself, because the runner sends no
    // notice.
    connect(banner_, &ActionResultBanner::dismissRequested, this, [this] {
        if (actions_ != nullptr) {
            actions_->dismissResult();
        }
        refresh();
    });
    connect(banner_, &ActionResultBanner::openSettingsRequested, this,
            &ActionResultContainer::openSettingsRequested);
    refresh();
}

bool ActionResultContainer::isShowingResult() const {
    return !bannerArea_->isHidden();
}

void ActionResultContainer::refresh() {
    // With no runner, the result counts as absent and the banner stays hidden.
    const auto result = actions_ != nullptr ? actions_->result(context_) : std::nullopt;
    if (result) {
        banner_->setResult(*result);
        bannerArea_->show();
    } else {
        bannerArea_->hide();
        // Clearing after hiding means a result that reappears later is announced again.
        banner_->clear();
    }
}

}  // namespace velmora::app
