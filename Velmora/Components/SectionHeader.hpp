#pragma once

#include <optional>

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora::app {

// The title line of a section: the title, and at the trailing edge an optional dimmed text such as the
// section's size. Read as one element.
class SectionHeader : public QWidget {
    Q_OBJECT
  public:
    SectionHeader(const QString& title, const std::optional<QString>& trailing, QWidget* parent = nullptr);

    QString title() const;
    // Empty when the header has none.
    QString trailing() const;

  private:
    QLabel* title_;
    QLabel* trailing_ = nullptr;
};

}  // namespace velmora::app
