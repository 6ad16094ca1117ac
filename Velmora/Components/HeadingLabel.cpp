/*
 * Gives HeadingLabel an accessible interface with the heading role, whose name is read from the
 * label's text at each query, so a later setText is heard as well.
 */
#include "Velmora/Components/HeadingLabel.hpp"

#include <QAccessibleWidget>

#include "Velmora/Desktop/AccessibleFactory.hpp"

namespace velmora::app {

namespace {

class HeadingAccessible : public QAccessibleWidget {
  public:
    HeadingAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            // The factory pairs this interface only with HeadingLabel, which is a QLabel.
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    installAccessibleFactory<HeadingAccessible, HeadingLabel, QAccessible::Heading>();
    setTextFormat(Qt::PlainText);
    setText(text);
}

}  // namespace velmora::app
