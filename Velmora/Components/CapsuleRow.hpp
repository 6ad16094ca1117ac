#pragma once

#include <vector>

#include <QWidget>

namespace velmora::app {

class BadgeCapsule;

// Capsules side by side, centred vertically, 4 points apart. Without capsules the row hides itself,
// so it leaves not even its spacing behind in the owner's layout. It asks for one line; an owner that
// lets it shrink (a size policy that may shrink) gets the capsules wrapped onto further lines instead of
// cut.
class CapsuleRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int spacing = 4;
    static constexpr int lineSpacing = 3;

    explicit CapsuleRow(QWidget* parent = nullptr);

    QList<BadgeCapsule*> capsules() const;

  protected:
    // Replaces the shown capsules; the row takes them over.
    void setCapsules(const std::vector<BadgeCapsule*>& capsules);

  private:
    bool hiddenWhileEmpty_ = false;
};

}  // namespace velmora::app
