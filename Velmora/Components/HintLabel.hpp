#pragma once

#include <string>

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmora::app {

class SymbolLabel;

// One hint line in the caption font: a coloured symbol before a dimmed text that wraps onto as many
// lines as it needs and is never cut. The text is plain and is also the accessible name.
class HintLabel : public QWidget {
    Q_OBJECT
  public:
    HintLabel(const QString& text, const std::string& systemImage, const QColor& color, QWidget* parent = nullptr);

    QString text() const;
    QString symbol() const;
    QColor color() const;

  private:
    SymbolLabel* symbol_;
    QLabel* text_;
};

}  // namespace velmora::app
