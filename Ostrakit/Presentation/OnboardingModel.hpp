#pragma once

#include <functional>
#include <memory>

#include "Ostrakit/Foundation/SettingsStore.hpp"
#include "Ostrakit/Presentation/SetupChecklist.hpp"

namespace ostrakit {

// When the onboarding sheet is shown: on first start, and later whenever an essential setup step is
// open again; at most once by the automatic check per run, any number of times on request. Remembers in
// the settings that the user finished it; nothing else is stored.
//
// Lives on the main thread: every call and the observer run there.
class OnboardingModel {
  public:
    enum class Property { isPresented, hasCompleted, hasPresentedAutomatically };

    static constexpr const char* completedKey = "onboardingCompleted";

    // Reads the completion flag at once: only a stored true counts as finished.
    OnboardingModel(std::shared_ptr<SettingsStore> defaults, bool forcesPresentation,
                    std::function<void()> onFinish);

    // Told after a property changed, only when its value really differs.
    void setObserver(std::function<void(Property)> observer);

    bool isPresented() const { return isPresented_; }
    bool hasCompleted() const { return hasCompleted_; }
    bool hasPresentedAutomatically() const { return hasPresentedAutomatically_; }
    bool forcesPresentation() const { return forcesPresentation_; }

    // The automatic check with the current checklist.
    void presentIfNeeded(const SetupChecklist& checklist);
    void present();
    // Hides the sheet without finishing; the next start checks again.
    void dismiss();
    // Stores completion, hides the sheet, then runs the finishing action.
    void finish();

    // Not finished yet, or an essential step open again (a blocked one alone does not bring it back).
    static bool needsPresentation(bool hasCompleted, const SetupChecklist& checklist);

  private:
    void assign(bool& field, bool value, Property property);

    std::shared_ptr<SettingsStore> defaults_;
    bool forcesPresentation_;
    std::function<void()> onFinish_;
    std::function<void(Property)> observer_;
    bool isPresented_ = false;
    bool hasCompleted_ = false;
    bool hasPresentedAutomatically_ = false;
};

}  // namespace ostrakit
