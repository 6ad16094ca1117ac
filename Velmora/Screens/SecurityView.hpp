#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "Ostrakit/HelperClient/HelperActivityLock.hpp"
#include "Ostrakit/HelperClient/HelperState.hpp"
#include "Velmora/Components/ActionResultContainer.hpp"

class QScrollArea;
class QVBoxLayout;

namespace ostrakit {
class ActionRunner;
}

namespace velmora::app {

class AppModel;
class EmptyStateWidget;
class MainWindowModel;
class NoticeLabel;
class PrerequisitesModel;
class SecurityCheckRow;
class SecurityFixes;

// The security screen: every check of the latest scan with its state, explanation, details and fixes,
// under the helper's notice when fixes through it cannot start, and with the banner of the last fix
// above. A check named by the window's focused record is highlighted and scrolled to the top. Without
// checks it shows a placeholder.
class SecurityView : public QWidget {
    Q_OBJECT
  public:
    struct Environment {
        // Null while the application has no runner: every fix is then disabled.
        ostrakit::ActionRunner* actions = nullptr;
        std::function<void(const std::string&)> openURL;
        // Followed when given: helper maintenance holds it without the runner noticing.
        std::shared_ptr<ostrakit::HelperActivityLock> activity;
    };

    SecurityView(AppModel* appModel, PrerequisitesModel* prerequisites, MainWindowModel* window,
                 Environment environment, QWidget* parent = nullptr);
    ~SecurityView() override;

    EmptyStateWidget* placeholder() const { return placeholder_; }
    bool isShowingPlaceholder() const;
    // The rows in the order shown.
    QList<SecurityCheckRow*> rows() const;
    SecurityCheckRow* row(const std::string& checkID) const;
    // Null without a notice.
    NoticeLabel* helperNotice() const { return notice_; }
    ActionResultContainer* resultContainer() const { return result_; }
    QScrollArea* scrollArea() const { return scroll_; }

    SecurityFixes* fixes() const { return fixes_; }

    // The runner or its lock changed.
    void refreshActions();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void scrollToFocus();
    void showFixes();

    AppModel* appModel_;
    PrerequisitesModel* prerequisites_;
    MainWindowModel* window_;
    Environment environment_;
    SecurityFixes* fixes_;
    ActionResultContainer* result_;
    EmptyStateWidget* placeholder_;
    QScrollArea* scroll_;
    QWidget* listContent_ = nullptr;
    NoticeLabel* notice_ = nullptr;
    std::optional<ostrakit::HelperState> shownHelperState_;
    ostrakit::HelperActivityLock::ObserverToken activityToken_ = 0;
};

}  // namespace velmora::app
