#pragma once

#include <QWidget>

#include "Ostrakit/Presentation/ActionRunner.hpp"

namespace velmora::app {

class ActionResultBanner;

// A screen's content with the banner of the runner's last outcome above it, while that outcome belongs
// to this screen's context. The runner has no signals of its own: whoever observes it calls refresh()
// when its last result changes (a new action clears it, a finished one sets it). The close button
// dismisses the runner's result; the System Settings button is passed on as openSettingsRequested().
class ActionResultContainer : public QWidget {
    Q_OBJECT
  public:
    // `actions` may be null (no runner): then there is never a banner.
    ActionResultContainer(ostrakit::ActionRunner* actions, ostrakit::ActionContext context, QWidget* content,
                          QWidget* parent = nullptr);

    ostrakit::ActionContext context() const { return context_; }
    QWidget* content() const { return content_; }
    ActionResultBanner* banner() const { return banner_; }
    bool isShowingResult() const;

    void refresh();

  signals:
    void openSettingsRequested(const QString& url);

  private:
    ostrakit::ActionRunner* actions_;
    ostrakit::ActionContext context_;
    QWidget* content_;
    QWidget* bannerArea_;
    ActionResultBanner* banner_;
};

}  // namespace velmora::app
