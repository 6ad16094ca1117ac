/*
 * Decides when the onboarding sheet shows and keeps the completion flag in the settings store.
 * Every flag change goes through assign, which notifies the observer only when a value actually
 * flips. The automatic check runs once per model, while present() and dismiss() toggle the sheet
 * freely. finish() writes the stored flag, hides the sheet, and then calls the finishing action.
 */
#include "Ostrakit/Presentation/OnboardingModel.hpp"

#include <algorithm>

namespace ostrakit {

OnboardingModel::OnboardingModel(std::shared_ptr<SettingsStore> defaults, bool forcesPresentation,
                                 std::function<void()> onFinish)
    : defaults_(std::move(defaults)),
      forcesPresentation_(forcesPresentation),
      onFinish_(std::move(onFinish)) {
    if (defaults_) {
        const auto stored = defaults_->object(completedKey);
        // A missing key or a non-boolean stored value reads as not completed. Without a store the
        // model starts as not completed.
        hasCompleted_ = stored && stored->boolean().value_or(false);
    }
}

void OnboardingModel::setObserver(std::function<void(Property)> observer) {
    observer_ = std::move(observer);
}

void OnboardingModel::assign(bool& field, bool value, Property property) {
    if (field == value) {
        return;
    }
    field = value;
    if (observer_) {
        observer_(property);
    }
}

bool OnboardingModel::needsPresentation(bool hasCompleted, const SetupChecklist& checklist) {
    if (!hasCompleted) {
        return true;
    }
    // Only open essential items bring the sheet back; a checklist whose attention items are all in
    // other states does not.
    const auto attention = checklist.attentionItems();
    return std::any_of(attention.begin(), attention.end(), [](const SetupChecklist::Item& item) {
        return item.state == SetupChecklist::State::open;
    });
}

void OnboardingModel::presentIfNeeded(const SetupChecklist& checklist) {
    if (hasPresentedAutomatically_) {
        return;
    }
    // Forcing skips the needs check, but the guard above still limits it to one automatic
    // presentation.
    if (!forcesPresentation_ && !needsPresentation(hasCompleted_, checklist)) {
        return;
    }
    // The once-flag is set first, so a presentIfNeeded call made from within the observer returns
    // early.
    assign(hasPresentedAutomatically_, true, Property::hasPresentedAutomatically);
    assign(isPresented_, true, Property::isPresented);
}

void OnboardingModel::present() {
    assign(isPresented_, true, Property::isPresented);
}

void OnboardingModel::dismiss() {
    assign(isPresented_, false, Property::isPresented);
}

void OnboardingModel::finish() {
    if (defaults_) {
        // The store is written before the observer and onFinish run, so both see the completion
        // already persisted. Without a store, completion lasts only in memory.
        defaults_->set(velmora::support::PlistValue(true), completedKey);
    }
    assign(hasCompleted_, true, Property::hasCompleted);
    assign(isPresented_, false, Property::isPresented);
    if (onFinish_) {
        onFinish_();
    }
}

}  // namespace ostrakit
