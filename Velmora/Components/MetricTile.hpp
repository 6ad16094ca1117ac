#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QEasingCurve>
#include <QString>

#include "Ostrakit/Presentation/PresentationTone.hpp"

class QLabel;
class QVariantAnimation;

namespace velmora::app {

class ElidingLabel;
class SymbolLabel;

// What one tile shows; the dashboard fills in every field.
struct MetricTileContent {
    QString title;
    QString caption;
    // Read instead of the caption by assistive technologies when present.
    std::optional<QString> accessibilityCaption;
    std::int64_t value = 0;
    std::string systemImage;
    // Absent: an uncoloured tile (accent symbol, primary number).
    std::optional<ostrakit::PresentationTone> tone;
    // What a click shows, for assistive technologies.
    QString hint;

    friend bool operator==(const MetricTileContent&, const MetricTileContent&) = default;
};

// One clickable card of the dashboard: symbol and chevron, a large number, a title and a caption of at
// two lines, on a rounded card whose border lights up under the pointer and which dims while pressed.
// It knows nothing of metrics or navigation: it sends clicked().
//
// For assistive technologies it is one button whose name is "title, caption" (the accessibility
// caption when there is one), whose value is the number and whose description is the hint.
class MetricTile : public QAbstractButton {
    Q_OBJECT
  public:
    explicit MetricTile(QWidget* parent = nullptr);

    void setContent(const MetricTileContent& content);
    const MetricTileContent& content() const { return content_; }

    // The number as shown: grouped in the current locale.
    QString valueText() const;
    bool isHovered() const { return hovered_; }

    // The border follows the pointer in 0.15 s, easing out: from the separator colour to the accent
    // colour at half opacity and back. The animation runs the border's share of the accent from 0 to 1.
    static constexpr int hoverDuration = 150;
    static QEasingCurve hoverEasing();
    QVariantAnimation* hoverAnimation() const { return hoverAnimation_; }
    // The border as drawn now.
    QColor borderColor() const;

    // A new number rolls in counting up: the digits that changed leave upwards, fading, and the new
    // ones rise from below into their place. The animation runs the roll's progress from 0 to 1.
    static constexpr int numberDuration = 350;
    QVariantAnimation* numberAnimation() const { return numberAnimation_; }
    // How far below its resting place the new part of the number is drawn at a progress, in lines of
    // its font (the old part stands as far above it, the other way round).
    static qreal risingOffset(qreal progress) { return 1.0 - progress; }

    // The colours the tone gives: symbol and number.
    static QColor symbolColor(const std::optional<ostrakit::PresentationTone>& tone);
    static QColor numberColor(const std::optional<ostrakit::PresentationTone>& tone);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    void setPressedLook(bool pressed);
    void followHover(bool hovered);

    MetricTileContent content_;
    bool hovered_ = false;
    SymbolLabel* symbol_;
    SymbolLabel* chevron_;
    QLabel* value_;
    QLabel* title_;
    ElidingLabel* caption_;
    QVariantAnimation* hoverAnimation_;
    QVariantAnimation* numberAnimation_;
};

}  // namespace velmora::app
