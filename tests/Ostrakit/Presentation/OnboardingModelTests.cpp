/*
 * Tests OnboardingModel, which decides whether the onboarding sheet is shown, reports each changed
 * property to an observer and keeps completion under the onboardingCompleted key of a
 * SettingsStore. MemorySettings keeps that store in a map and counts writes. The fixture's start()
 * builds a fresh model over the same shared settings and records notifications and finish calls.
 * The tests pin three things: automatic presentation happens at most once per model, later starts
 * present only for an open essential step or when forced, and only a stored boolean true counts as
 * completed.
 */
#include "Ostrakit/Presentation/OnboardingModel.hpp"

#include <gtest/gtest.h>

#include <map>

#include "../Foundation/TempMac.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shared/VelmoraIdentity.hpp"

namespace ostrakit {
namespace {

using Property = OnboardingModel::Property;
using velmora::support::PlistValue;

class MemorySettings final : public SettingsStore {
  public:
    // The transparent comparator lets a string_view key be looked up without building a string.
    std::map<std::string, PlistValue, std::less<>> values;
    // Counts every set call, including removals, so a test can prove that nothing was written.
    int writes = 0;
    std::optional<PlistValue> object(std::string_view key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void set(std::optional<PlistValue> value, std::string_view key) override {
        ++writes;
        // An empty optional removes the key, which is how tests clear the completed flag.
        if (value) {
            values.insert_or_assign(std::string(key), *value);
        } else {
            values.erase(std::string(key));
        }
    }
};

SetupChecklist checklist(bool fullDiskAccess, HelperState helper) {
    // Notifications are denied and the login item disabled in every case, so only full disk access
    // and the helper state vary.
    return SetupChecklist(SetupStatus{fullDiskAccess, std::move(helper), NotificationAuthorization::denied,
                                      LoginItemStatus::disabled});
}

struct OnboardingModelTest : ::testing::Test {
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    std::vector<Property> notified;
    int finished = 0;

    std::unique_ptr<OnboardingModel> start(bool forces = false) {
        // Clears earlier notifications first; the observer is attached after construction, so
        // nothing the constructor might report is recorded.
        notified.clear();
        // Every model shares one settings map, so a value set before start() is what the new model
        // reads.
        auto model = std::make_unique<OnboardingModel>(settings, forces, [this] { ++finished; });
        model->setObserver([this](Property property) { notified.push_back(property); });
        return model;
    }
};

TEST_F(OnboardingModelTest, presentsOnFirstStartOnceAndFinishes) {
    auto model = start();
    EXPECT_FALSE(model->hasCompleted());
    model->presentIfNeeded(checklist(true, HelperState::ready()));
    EXPECT_TRUE(model->isPresented());
    EXPECT_TRUE(model->hasPresentedAutomatically());
    // hasPresentedAutomatically is reported before isPresented.
    EXPECT_EQ(notified, (std::vector<Property>{Property::hasPresentedAutomatically, Property::isPresented}));

    // The second automatic check of the run does nothing, even after the sheet was closed.
    model->dismiss();
    // Even with full disk access missing nothing is shown again, and no setting is written.
    model->presentIfNeeded(checklist(false, HelperState::notInstalled()));
    EXPECT_FALSE(model->isPresented());
    EXPECT_TRUE(settings->values.empty());

    // Present while shown changes and tells nothing.
    model->present();
    // Opened again first, so this second present() meets a sheet that is already up.
    notified.clear();
    model->present();
    EXPECT_TRUE(notified.empty());

    // finish writes the flag, closes the sheet and calls the finish callback once; hasCompleted is
    // reported before isPresented.
    model->finish();
    EXPECT_EQ(settings->values.at("onboardingCompleted"), PlistValue(true));
    EXPECT_TRUE(model->hasCompleted());
    EXPECT_FALSE(model->isPresented());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(notified, (std::vector<Property>{Property::hasCompleted, Property::isPresented}));
}

TEST_F(OnboardingModelTest, aLaterStartPresentsOnlyForAnOpenEssentialStep) {
    // Every case starts as completed, so presentation depends only on the checklist or on forcing.
    settings->values["onboardingCompleted"] = true;
    const struct {
        const char* what;
        SetupChecklist checklist;
        bool forces;
        bool presented;
    } cases[] = {
        {"all essential steps done", checklist(true, HelperState::ready()), false, false},
        {"full disk access missing", checklist(false, HelperState::ready()), false, true},
        {"helper awaiting approval", checklist(true, HelperState::awaitingApproval()), false, true},
        {"helper blocked", checklist(true, HelperState::missingFromBundle()), false, false},
        {"still checking", SetupChecklist(SetupStatus{}), false, false},
        {"forced", checklist(true, HelperState::ready()), true, true},
    };
    // Each case gets a new model, so the once-per-model rule cannot hide later cases. A helper
    // missing from the bundle and a still-checking status do not present; only forcing or an
    // awaiting helper or missing access does.
    for (const auto& c : cases) {
        auto model = start(c.forces);
        EXPECT_TRUE(model->hasCompleted());
        model->presentIfNeeded(c.checklist);
        EXPECT_EQ(model->isPresented(), c.presented) << c.what;
        EXPECT_EQ(model->hasPresentedAutomatically(), c.presented) << c.what;
    }
    // Deciding never writes settings.
    EXPECT_EQ(settings->writes, 0);
    // needsPresentation takes the completed flag first: completed with a helper needing an
    // administrator does not present, while not completed presents even when every step is done.
    EXPECT_FALSE(
        OnboardingModel::needsPresentation(true, checklist(true, HelperState::requiresAdministrator())));
    EXPECT_TRUE(OnboardingModel::needsPresentation(false, checklist(true, HelperState::ready())));
}

TEST_F(OnboardingModelTest, onlyAStoredTrueCountsAsCompleted) {
    // Only a boolean true should count; false, the integer 1 and the string "YES" must all read as
    // not completed.
    const std::optional<PlistValue> stored[] = {std::nullopt, PlistValue(false), PlistValue(1),
                                                PlistValue("YES"), PlistValue(true)};
    for (const auto& value : stored) {
        // Written before start(), so the new model reads this value.
        settings->set(value, "onboardingCompleted");
        EXPECT_EQ(start()->hasCompleted(), value == PlistValue(true));
    }
    // Dismissing leaves the key as it was.
    settings->set(std::nullopt, "onboardingCompleted");
    auto model = start();
    model->present();
    model->dismiss();
    // Dismissing neither writes the flag nor calls the finish callback.
    EXPECT_FALSE(settings->values.contains("onboardingCompleted"));
    EXPECT_EQ(finished, 0);
}

TEST(OnboardingModel, theFlagLivesInTheAppsSettingsPlist) {
    testing::TempMac mac;
    const std::string suite(velmora::shared::VelmoraIdentity::appBundleIdentifier);
    // Uses a real defaults file under a temporary root, so the flag is checked on disk and not
    // only in memory.
    auto defaults = velmora::platform::UserDefaults::open(mac.root(), suite);
    ASSERT_NE(defaults, nullptr);
    {
        // A null finish callback is accepted, and the model is destroyed at the end of the block
        // before the file is reopened.
        OnboardingModel model(defaults, false, nullptr);
        model.presentIfNeeded(checklist(true, HelperState::ready()));
        EXPECT_TRUE(model.isPresented());
        model.finish();
    }
    // The next start reads it back from the file, and presents only for an open essential step.
    auto reopened = velmora::platform::UserDefaults::open(mac.root(), suite);
    // Reads the plist straight from the host path of the defaults file, without going through the
    // model.
    const PlistValue file = PlistValue::readFromFile(mac.host(reopened->macPath()), 1 << 20);
    ASSERT_NE(file.get("onboardingCompleted"), nullptr);
    EXPECT_EQ(*file.get("onboardingCompleted"), PlistValue(true));
    OnboardingModel again(reopened, false, nullptr);
    EXPECT_TRUE(again.hasCompleted());
    again.presentIfNeeded(checklist(true, HelperState::ready()));
    EXPECT_FALSE(again.isPresented());
    // Completion alone does not stop presentation when an essential step, here full disk access,
    // is still open.
    OnboardingModel missingAccess(reopened, false, nullptr);
    missingAccess.presentIfNeeded(checklist(false, HelperState::ready()));
    EXPECT_TRUE(missingAccess.isPresented());
}

}  // namespace
}  // namespace ostrakit
