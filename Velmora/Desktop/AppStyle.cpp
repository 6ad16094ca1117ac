/*
 * Passes every standard icon to the base style except three, which come back as icons whose engine
 * runs a stored function on first use and keeps its result. The function captures only a guarded
 * pointer to this style and the layout direction, and builds a fresh option when it runs.
 * styleHint turns on transient scroll bars and defers every other hint.
 */
#include "Velmora/Desktop/AppStyle.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

#include <functional>
#include <utility>

namespace velmora::app {

namespace {

// Stands for an icon that is made the first time anything about it is asked.
class DeferredIconEngine : public QIconEngine {
  public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    // The copy shares the function and takes over any icon already made, so a copy taken after
    // first use does not build it again.
    QIconEngine* clone() const override {
        auto* copy = new DeferredIconEngine(make_);
        copy->icon_ = icon_;
        copy->made_ = made_;
        return copy;
    }
    QString key() const override { return QStringLiteral("velmora.deferred"); }
    // Qt's own artwork is never missing; asking must not read it.
    bool isNull() override { return false; }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

  private:
    // Every query goes through here; made_ is set before make_ runs, so each engine calls make_ at
    // most once, even when it returns a null icon.
    const QIcon& icon() {
        if (!made_) {
            made_ = true;
            icon_ = make_();
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
    bool made_ = false;
};

}  // namespace

AppStyle::AppStyle() = default;

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton &&
        icon != SP_LineEditClearButton) {
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    // Asked later without the option or the widget: neither may live that long. The widget's direction
    // picks the arrow's side.
    const Qt::LayoutDirection direction = widget != nullptr ? widget->layoutDirection() : Qt::LeftToRight;
    // If the style is deleted before the icon is first used, the guarded pointer is null and the
    // icon comes out empty.
    QPointer<const AppStyle> self(this);
    return QIcon(new DeferredIconEngine([self, icon, direction] {
        if (!self) {
            return QIcon();
        }
        QStyleOption made;
        made.direction = direction;
        return self->baseStyle()->standardIcon(icon, &made, nullptr);
    }));
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_Transient) {
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace velmora::app
