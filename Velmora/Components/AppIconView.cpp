/*
 * Asks the shared icon cache for its application's icon whenever it is shown, its path or presence
 * changes, or the cache starts a new generation, and paints the cache's stored image, else the
 * last load's result, scaled to fit. Each load carries a token, so a completion from an earlier
 * load or for a destroyed view is ignored.
 */
#include "Velmora/Components/AppIconView.hpp"

#include <QPainter>
#include <QPointer>

#include "Velmora/Components/AppIconCache.hpp"
#include "Velmora/Components/Palette.hpp"
#include "Velmora/Components/SymbolIcons.hpp"

namespace velmora::app {

AppIconView::AppIconView(AppIconCache& cache, ostrakit::AppIdentity app, int size, QWidget* parent)
    : QWidget(parent), cache_(cache), app_(std::move(app)), size_(size) {
    setFixedSize(size, size);
    // A hidden view skips this reload; showEvent loads again when it reappears.
    connect(&cache_, &AppIconCache::generationChanged, this, [this] {
        if (isVisible()) {
            startLoad();
        }
    });
}

void AppIconView::setApp(ostrakit::AppIdentity app) {
    // Only path and presence decide what the cache loads; any other change just repaints.
    const bool keyChanged = app.path != app_.path || app.presence != app_.presence;
    app_ = std::move(app);
    if (keyChanged && isVisible()) {
        startLoad();
    }
    update();
}

std::optional<QImage> AppIconView::shownImage() const {
    if (auto cached = cache_.cachedIcon(app_)) {
        return cached;
    }
    return loadedIcon_;
}

void AppIconView::startLoad() {
    // If load 3 is pending and setApp starts load 4, load 3's result arrives with token 3 ≠ 4 and
    // is dropped.
    const std::uint64_t token = ++loadToken_;
    QPointer<AppIconView> self(this);
    cache_.icon(app_, [self, token](std::optional<QImage> image) {
        // The QPointer turns null if the view was destroyed before the completion ran.
        if (!self || self->loadToken_ != token) {
            return;
        }
        self->loadedIcon_ = std::move(image);
        self->update();
    });
}

void AppIconView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startLoad();
}

void AppIconView::hideEvent(QHideEvent* event) {
    // A load still running is no longer wanted by this view; the cache keeps its result anyway.
    ++loadToken_;
    QWidget::hideEvent(event);
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, size_, size_);
    if (const auto image = shownImage(); image && !image->isNull()) {
        // Scaled into the frame keeping its aspect ratio and centred: a 256×128 image in a 32
        // frame becomes 32×16 drawn at y 8.
        QSizeF fitted = image->size().toSizeF();
        fitted.scale(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, *image);
        return;
    }
    // A 10 % margin on each side: a size of 32 gives inset 3 and a side of 26.
    const int inset = static_cast<int>(size_ * 0.1);
    const int side = size_ - 2 * inset;
    if (side > 0) {
        painter.drawPixmap(inset, inset, SymbolIcons::pixmap("app.dashed", Palette::secondaryText(), side));
    }
}

}  // namespace velmora::app
