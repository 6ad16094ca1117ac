#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QLabel>

namespace velmora::app {

// One small capsule beside a record: an optional symbol and a short title, both in the capsule's
// colour, on the colour at 15 % opacity. Drawn in one piece, so assistive technologies read it as one
// text: its title, or the accessible name an owner gives it.
class BadgeCapsule : public QLabel {
    Q_OBJECT
  public:
    BadgeCapsule(const QString& title, const QColor& color, std::optional<std::string> systemImage,
                 QWidget* parent = nullptr);

    QString title() const { return text(); }
    QColor color() const { return color_; }
    const std::optional<std::string>& systemImage() const { return systemImage_; }

    // The capsule's font on a surrounding font `base`.
    static QFont capsuleFont(const QFont& base);
    // The size of a capsule with `title`, and a symbol or not, in the capsule's `font`: what it asks for.
    static QSize sizeFor(const QString& title, bool hasSymbol, const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Whether the capsule is drawn over a selected row of a list.
    bool isOnSelectedRow() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int symbolSize() const;

    QColor color_;
    std::optional<std::string> systemImage_;
};

}  // namespace velmora::app
