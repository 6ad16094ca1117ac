#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Ostrakit/Presentation/SecurityCheckPresentation.hpp"

class QLabel;
class QPushButton;

namespace velmora::app {

class BusyIndicator;
class SecurityFixes;

// One security check: its symbol, title and state in the tone's colour, the summary, the explanation and
// the detail lines, and the fixes it offers. A fix through the helper may start only while no action
// runs and the helper is ready; the search for updates needs only the first, and a link into System
// Settings is always open. A fix starts at once, without a confirmation.
class SecurityCheckRow : public QWidget {
    Q_OBJECT
  public:
    using OpenURL = std::function<void(const std::string&)>;

    SecurityCheckRow(ostrakit::SecurityCheckPresentation check, SecurityFixes* fixes,
                     std::optional<ostrakit::HelperState> helperState, bool isFocused, OpenURL openURL,
                     QWidget* parent = nullptr);

    const ostrakit::SecurityCheckPresentation& check() const { return check_; }
    bool isFocused() const { return isFocused_; }
    // One button per offer, in the offers' order.
    const QList<QPushButton*>& offerButtons() const { return buttons_; }
    // Null while the check's fix is not running (or the row offers nothing).
    BusyIndicator* runningIndicator() const { return running_; }
    QLabel* explanationLabel() const { return explanation_; }
    QStringList detailTexts() const;

    // Whether an offer's button may be pressed now.
    static bool isEnabled(const ostrakit::SecurityCheckPresentation::Offer& offer, bool canStartAction,
                          const std::optional<ostrakit::HelperState>& helperState);

    // The fixes' state changed: buttons and the running indicator follow it.
    void refreshActions();

  private:
    ostrakit::SecurityCheckPresentation check_;
    SecurityFixes* fixes_;
    std::optional<ostrakit::HelperState> helperState_;
    bool isFocused_;
    OpenURL openURL_;
    QLabel* explanation_ = nullptr;
    QList<QPushButton*> buttons_;
    QWidget* offers_ = nullptr;
    BusyIndicator* running_ = nullptr;
};

}  // namespace velmora::app
