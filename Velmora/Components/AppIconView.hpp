#pragma once

#include <cstdint>
#include <optional>

#include <QImage>
#include <QWidget>

#include "Ostrakit/Records/AppIdentity.hpp"

namespace velmora::app {

class AppIconCache;

// The icon of one application at a square size: the cache's stored image when it has one (so a known
// icon shows in the first frame), else the result of the view's last load, else a dashed placeholder.
// It loads while visible, again for another path, presence or cache generation; the result of a load
// it no longer wants is dropped, while the cache's load itself runs on for other views.
class AppIconView : public QWidget {
    Q_OBJECT
  public:
    AppIconView(AppIconCache& cache, ostrakit::AppIdentity app, int size, QWidget* parent = nullptr);

    const ostrakit::AppIdentity& app() const { return app_; }
    void setApp(ostrakit::AppIdentity app);

    // What the view draws now; absent while it shows the placeholder.
    std::optional<QImage> shownImage() const;

    QSize sizeHint() const override { return QSize(size_, size_); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void startLoad();

    AppIconCache& cache_;
    ostrakit::AppIdentity app_;
    int size_;
    std::optional<QImage> loadedIcon_;
    // Each load carries the number it started with; only the newest one's result is taken.
    std::uint64_t loadToken_ = 0;
};

}  // namespace velmora::app
