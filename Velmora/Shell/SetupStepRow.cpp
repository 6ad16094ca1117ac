#include "Velmora/Shell/SetupStepRow.hpp"

#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

#include "Velmora/Components/PlainText.hpp"
#include "Velmora/Components/SwitchToggle.hpp"
#include "Velmora/Shell/PrerequisitesModel.hpp"

namespace velmora::app {

using ostrakit::SetupStep;

namespace {

// Every action the row of a step can offer, for the room the row keeps for them.
std::vector<ostrakit::SetupChecklist::Action> actionsOf(SetupStep step) {
    using Action = ostrakit::SetupChecklist::Action;
    using HelperAction = ostrakit::HelperStatePresentation::Action;
    switch (step) {
        case SetupStep::fullDiskAccess:
            return {Action{Action::OpenFullDiskAccessSettings{}}};
        case SetupStep::helper:
            return {Action{Action::Helper{HelperAction::install}},
                    Action{Action::Helper{HelperAction::approve}},
                    Action{Action::Helper{HelperAction::reinstall}}};
        case SetupStep::notifications:
            return {Action{Action::RequestNotifications{}}, Action{Action::OpenNotificationSettings{}}};
        case SetupStep::launchAtLogin:
            return {Action{Action::OpenLoginItemSettings{}}};
    }
    return {};
}

}  // namespace

QString SetupStepRow::title(SetupStep step) {
    return PlainText::from(ostrakit::SetupStepInfo::title(step));
}

QString SetupStepRow::buttonTitle(const ostrakit::SetupChecklist::Action& action) {
    return PlainText::from(action.title());
}

SetupStepRow::SetupStepRow(SetupStep step, std::optional<int> number, PrerequisitesModel* model,
                           QWidget* parent)
    : SetupRowLayout(number, title(step), PlainText::from(ostrakit::SetupStepInfo::explanation(step)),
                     parent),
      step_(step),
      model_(model) {
    setObjectName(QStringLiteral("setupRow.") + PlainText::from(velmora::support::rawValue(step)));
    if (step == SetupStep::launchAtLogin) {
        // A bare check box beside the row would say nothing without a title of its own; a switch reads
        // as switching what its row names.
        toggle_ = new SwitchToggle(QStringLiteral("Beim Anmelden starten"), this);
        toggle_->setObjectName(QStringLiteral("launchAtLoginSwitch"));
        addControl(toggle_);
        // A click, the space key and assistive technology's toggle action all turn the switch through
        // `toggled`; `clicked` would miss the accessible toggle, which flips the switch without
        // clicking it. The row's own updates from the model are made with the signal blocked.
        connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
            model_->setLaunchAtLogin(on);
            // The switch shows what the model holds, not the click.
            setItem(ostrakit::SetupChecklist::item(step_, model_->status(model_->helperState())));
        });
    }
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("setupActionButton"));
    addControl(button_);
    // The row keeps room for its widest button whether or not one shows: a button that comes or goes
    // would otherwise rewrap the explanation, and every row below would move under the pointer.
    int widest = 0;
    for (const auto& action : actionsOf(step)) {
        button_->setText(buttonTitle(action));
        widest = std::max(widest, button_->sizeHint().width());
    }
    button_->setText({});
    reserveControlsWidth(toggle_ ? toggle_->sizeHint().width() + controlSpacing + widest : widest);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (action_ && model_->canPerform(*action_)) {
            model_->perform(*action_);
        }
    });
}

void SetupStepRow::setItem(const ostrakit::SetupChecklist::Item& item) {
    const QString text = PlainText::message(item.text);
    setStatus(item.tone ? Status{StatusLabel::Toned{*item.tone, text}} : Status{StatusLabel::Loading{text}});
    if (toggle_) {
        const auto status = model_->launchAtLogin();
        {
            const QSignalBlocker following(toggle_);
            toggle_->setChecked(status == ostrakit::LoginItemStatus::enabled ||
                                status == ostrakit::LoginItemStatus::requiresApproval);
        }
        // A second change while one runs would be dropped by the model; the switch says so and keeps
        // its focus.
        toggle_->setChanging(model_->isChangingLaunchAtLogin());
    }
    action_ = item.action;
    button_->setVisible(action_.has_value());
    if (action_) {
        const QString title = buttonTitle(*action_);
        button_->setText(PlainText::buttonText(title));
        button_->setAccessibleName(title);
        button_->setEnabled(model_->canPerform(*action_));
    }
}

}  // namespace velmora::app
