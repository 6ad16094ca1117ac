#pragma once

#include <string_view>

#include <QPushButton>
#include <QWidget>

#include "Velmora/Components/SymbolIcons.hpp"

class QLabel;

namespace velmora::app {

// What a list or page shows instead of content: a symbol, a title, an optional description and an
// optional button. Children carry the object names "emptyStateTitle", "emptyStateDescription" and
// "emptyStateButton".
class EmptyStateWidget : public QWidget {
    Q_OBJECT
  public:
    explicit EmptyStateWidget(QWidget* parent = nullptr);

    // An empty description or button title hides that part.
    void setContent(std::string_view symbol, const QString& title, const QString& description,
                    const QString& buttonTitle = {});

    QString title() const;
    QString description() const;
    QString symbol() const;

  signals:
    void buttonClicked();

  private:
    SymbolLabel* symbol_;
    QLabel* title_;
    QLabel* description_;
    QPushButton* button_;
};

}  // namespace velmora::app
