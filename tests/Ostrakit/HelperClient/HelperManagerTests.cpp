/*
 * Tests HelperManager against a scripted daemon, and tests HelperRegistrationRecord against an
 * in-memory settings store. The fixture points each manager hook (version probe, cooldown end,
 * settings opener, build save) at a lambda that appends to the daemon's journal. One ordered list
 * therefore shows service calls and side effects together, and tests compare it to the order they
 * expect. Timed waits run on a manual clock: whileAdvancing runs the call on another thread and
 * moves the clock only once a new sleep has begun. Tests can then check both the number of polls
 * and the total time waited.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <thread>

#include "Ostrakit/HelperClient/HelperClientError.hpp"
#include "Ostrakit/HelperClient/HelperManager.hpp"
#include "Ostrakit/HelperClient/HelperRenewalError.hpp"
#include "Platform/ServiceManager.hpp"
#include "Support/CancellationError.hpp"
#include "Support/Log.hpp"

namespace ostrakit {

// Readable failures: the case and its values.
inline void PrintTo(const HelperState& state, std::ostream* out) {
    *out << state.description();
}

namespace {

using namespace std::chrono_literals;
using velmora::platform::ServiceManager;
using velmora::platform::ServiceManagerError;
using velmora::support::LogCapture;
using velmora::support::LogLevel;
using velmora::support::ManualContinuousClock;
using velmora::support::PlistValue;

// A daemon whose status and registration answers the test sets; it records what was asked, in order.
class ScriptedDaemon final : public DaemonService {
  public:
    // Each read is journaled and counted under the lock, so tests can count polls and see where
    // reads fall between other calls.
    int status() const override {
        std::lock_guard lock(mutex);
        journal.push_back("status");
        ++statusReads;
        return currentStatus;
    }
    // Each call consumes at most one queued failure, in the order queued; only when the queue is
    // empty does the status switch to statusAfterRegister.
    void registerService() override {
        std::unique_lock lock(mutex);
        journal.push_back("register");
        if (!registerFailures.empty()) {
            auto failure = registerFailures.front();
            registerFailures.pop_front();
            lock.unlock();
            std::rethrow_exception(failure);
        }
        currentStatus = statusAfterRegister;
    }
    // Setting statusAfterUnregister to enabled models a service that never leaves, which drives
    // the manager's polling up to its time limit.
    void unregisterService() override {
        std::lock_guard lock(mutex);
        journal.push_back("unregister");
        currentStatus = statusAfterUnregister;
    }

    // Guards the journal; the fixture's journal() takes the same mutex, so entries from hooks on
    // the worker thread and from the daemon land in one consistent order.
    mutable std::mutex mutex;
    mutable std::vector<std::string> journal;
    mutable int statusReads = 0;
    int currentStatus = ServiceManager::notRegistered;
    int statusAfterRegister = ServiceManager::enabled;
    int statusAfterUnregister = ServiceManager::notRegistered;
    // Exceptions thrown by successive registerService calls, front first.
    std::deque<std::exception_ptr> registerFailures;
};

class HelperManagerTest : public ::testing::Test {
  protected:
    // The record's load returns storedBuild (empty until a save), and save both journals and
    // stores the build, so tests can see whether and when a build was recorded.
    void SetUp() override {
        manager.service = daemon;
        // A set probeFailure is rethrown in place of returning the version; the call is journaled
        // either way.
        manager.versionProbe = [this]() -> std::int64_t {
            journal("probe");
            if (probeFailure) {
                std::rethrow_exception(probeFailure);
            }
            return version;
        };
        manager.endCooldown = [this] { journal("endCooldown"); };
        manager.isAdministrator = [this] { return administrator; };
        manager.bundleContainsPlist = [this] { return plistInBundle; };
        manager.openLoginItemsSettings = [this] { journal("openSettings"); };
        manager.clock = clock;
        HelperRegistrationRecord record;
        record.currentBuild = "1.2 (34)";
        record.load = [this] { return storedBuild; };
        record.save = [this](const std::string& build) {
            journal("save " + build);
            storedBuild = build;
        };
        manager.registration = record;
    }

    void journal(const std::string& entry) {
        std::lock_guard lock(daemon->mutex);
        daemon->journal.push_back(entry);
    }
    std::vector<std::string> journalEntries() {
        std::lock_guard lock(daemon->mutex);
        return daemon->journal;
    }
    std::vector<std::string> messagesAt(LogLevel level) const {
        std::vector<std::string> result;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "helper-manager" && entry.level == level) {
                result.push_back(entry.message);
            }
        }
        return result;
    }
    // Wraps a ServiceManagerError so it can be queued in registerFailures.
    static std::exception_ptr serviceError(ServiceManagerError::Kind kind, const std::string& text) {
        return std::make_exception_ptr(ServiceManagerError(kind, text));
    }

    // Runs `work` on a thread and moves the clock on by `step` each time it has started a new sleep, until
    // it is done. Every sleep of the manager follows a call of the service, so a longer journal tells a new
    // sleep from one the last step has not woken yet.
    template <class F>
    auto whileAdvancing(std::chrono::nanoseconds step, F work) {
        auto result = std::async(std::launch::async, work);
        std::size_t advancedAt = 0;
        // wait_for(0ms) only polls, so this loop spins until the work is done and advances the
        // clock as sleeps appear.
        while (result.wait_for(0ms) != std::future_status::ready) {
            const std::size_t size = journalEntries().size();
            // The clock is advanced only if the journal has grown since the last advance and some
            // sleeper is waiting. Example: after advancing at size 3, a sleeper that has not woken
            // yet is not advanced again until a status read makes the size 4.
            if (size != advancedAt && clock->waitForSleepers(1, 20ms)) {
                // Read again: the journal may have grown on the way into this sleep.
                advancedAt = journalEntries().size();
                clock->advance(step);
            }
        }
        return result.get();
    }

    // Collects log entries; messagesAt keeps only those of category "helper-manager" at one level.
    LogCapture capture;
    std::shared_ptr<ScriptedDaemon> daemon = std::make_shared<ScriptedDaemon>();
    std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
    HelperManager manager;
    bool administrator = true;
    bool plistInBundle = true;
    // The version the probe reports; the cases below treat 2 as current, so 1 yields outdated(1,
    // 2).
    std::int64_t version = 2;
    std::exception_ptr probeFailure;
    std::optional<std::string> storedBuild;
};

// Every call returns early for a non-administrator: the empty journal shows that neither status
// nor the probe was touched, even with the service enabled.
TEST_F(HelperManagerTest, ANonAdministratorIsToldSoWithoutAskingTheServiceManager) {
    administrator = false;
    daemon->currentStatus = ServiceManager::enabled;
    EXPECT_EQ(manager.state(), HelperState::requiresAdministrator());
    EXPECT_EQ(manager.registerHelper(), HelperState::requiresAdministrator());
    EXPECT_EQ(manager.reregister(), HelperState::requiresAdministrator());
    EXPECT_FALSE(manager.needsRenewal());
    EXPECT_TRUE(journalEntries().empty());
}

// notFound maps to notInstalled if the plist is in the bundle and missingFromBundle if not. A
// failing probe turns an enabled service into unreachable carrying the error text, and an unknown
// status such as 7 becomes unreachable too.
TEST_F(HelperManagerTest, TheStateFollowsTheServiceStatusAndTheProbe) {
    struct Case {
        int status;
        bool plistInBundle;
        std::int64_t version;
        bool probeFails;
        HelperState expected;
    };
    const std::vector<Case> cases{
        {ServiceManager::notRegistered, true, 2, false, HelperState::notInstalled()},
        {ServiceManager::requiresApproval, true, 2, false, HelperState::awaitingApproval()},
        {ServiceManager::notFound, true, 2, false, HelperState::notInstalled()},
        {ServiceManager::notFound, false, 2, false, HelperState::missingFromBundle()},
        {ServiceManager::enabled, true, 2, false, HelperState::ready()},
        {ServiceManager::enabled, true, 1, false, HelperState::outdated(1, 2)},
        {ServiceManager::enabled, true, 2, true,
         HelperState::unreachable("Helper nicht erreichbar: Zeitüberschreitung nach 5 s")},
        {7, true, 2, false, HelperState::unreachable("Unbekannter Dienststatus")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.description());
        daemon->currentStatus = c.status;
        plistInBundle = c.plistInBundle;
        version = c.version;
        // Null means the probe returns `version`.
        probeFailure =
            c.probeFails
                ? std::make_exception_ptr(HelperClientError::unavailable("Zeitüberschreitung nach 5 s"))
                : nullptr;
        EXPECT_EQ(manager.state(), c.expected);
    }
    EXPECT_EQ(HelperState::outdated(1, 2).description(), "outdated(installed: 1, expected: 2)");
    EXPECT_EQ(HelperState::unreachable("weg").description(), "unreachable(\"weg\")");
}

// The expected journal reads the state once before saving the build and once more afterwards, and
// ends the cooldown last.
TEST_F(HelperManagerTest, RegisteringSavesTheBuildAndEndsTheCooldownAfterReadingTheState) {
    daemon->statusAfterRegister = ServiceManager::requiresApproval;
    EXPECT_EQ(manager.registerHelper(), HelperState::awaitingApproval());
    EXPECT_EQ(journalEntries(),
              (std::vector<std::string>{"register", "status", "save 1.2 (34)", "status", "endCooldown"}));

    // A registration the service manager did not take is reported without saving.
    daemon->journal.clear();
    storedBuild.reset();
    daemon->currentStatus = ServiceManager::notRegistered;
    // The status after registering is notFound and the plist is absent, so the result is
    // missingFromBundle and nothing is saved.
    daemon->statusAfterRegister = ServiceManager::notFound;
    plistInBundle = false;
    EXPECT_EQ(manager.registerHelper(), HelperState::missingFromBundle());
    EXPECT_FALSE(storedBuild);
}

// An alreadyRegistered error is swallowed only when the status read afterwards shows the service
// registered; it is then logged at info level and treated as success, including the save. With
// notRegistered the error is rethrown.
TEST_F(HelperManagerTest, AnAlreadyRegisteredErrorCountsOnlyWhileTheServiceIsRegistered) {
    daemon->currentStatus = ServiceManager::enabled;
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::alreadyRegistered, "schon da")};
    EXPECT_EQ(manager.registerHelper(), HelperState::ready());
    EXPECT_EQ(storedBuild, "1.2 (34)");
    EXPECT_EQ(messagesAt(LogLevel::info),
              std::vector<std::string>{"Registrierung meldete schon da; Dienst ist dennoch registriert"});
    EXPECT_EQ(journalEntries().back(), "endCooldown");

    storedBuild.reset();
    daemon->currentStatus = ServiceManager::notRegistered;
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::alreadyRegistered, "schon da")};
    EXPECT_THROW(manager.registerHelper(), ServiceManagerError);
    EXPECT_FALSE(storedBuild);

    // Other errors are thrown whatever the status.
    daemon->currentStatus = ServiceManager::enabled;
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::invalidPlist, "kaputt")};
    EXPECT_THROW(manager.registerHelper(), ServiceManagerError);
    // isRegisteredAnyway also accepts launchDeniedByUser, and rejects any exception that is not a
    // ServiceManagerError.
    EXPECT_TRUE(HelperManager::isRegisteredAnyway(
        ServiceManagerError(ServiceManagerError::Kind::launchDeniedByUser, "nicht erlaubt")));
    EXPECT_FALSE(HelperManager::isRegisteredAnyway(std::runtime_error("anderes")));
}

// The service never unregisters, so reregister polls until its limit and then registers anyway.
// The alreadyRegistered failure is accepted because the status is enabled. 5 s at 100 ms steps is
// 50 intervals, giving 51 reads; the first 52 entries are the unregister plus those reads. The
// clock stops at exactly 5 s.
TEST_F(HelperManagerTest, AServiceThatStaysRegisteredIsPolledEveryTenthOfASecondForFiveSeconds) {
    daemon->currentStatus = ServiceManager::enabled;
    daemon->statusAfterUnregister = ServiceManager::enabled;
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::alreadyRegistered, "schon da")};
    const auto start = clock->now();
    const HelperState state = whileAdvancing(100ms, [&] { return manager.reregister(); });
    EXPECT_EQ(state, HelperState::ready());
    EXPECT_EQ(clock->now() - start, 5s);
    std::vector<std::string> journal = journalEntries();
    // Unregister, then 51 reads: at 0, 0.1 … 5.0 s.
    EXPECT_EQ(journal.at(0), "unregister");
    EXPECT_EQ(std::count(journal.begin(), journal.begin() + 52, "status"), 51);
    EXPECT_EQ(messagesAt(LogLevel::error),
              std::vector<std::string>{"Helper nach 5 s noch nicht abgemeldet; registriere trotzdem"});
}

// needsRenewal is true because no build is stored. The first failure is logged and followed by one
// 2 s backoff; the second is wrapped in HelperRenewalError with its message. The elapsed 2 s shows
// that exactly one backoff happened.
TEST_F(HelperManagerTest, RenewalRetriesOnceAfterTheBackoffAndWrapsTheSecondFailure) {
    daemon->currentStatus = ServiceManager::enabled;
    EXPECT_TRUE(manager.needsRenewal());
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::invalidPlist, "erster Fehler"),
                                serviceError(ServiceManagerError::Kind::invalidPlist, "zweiter Fehler")};
    const auto start = clock->now();
    try {
        whileAdvancing(2s, [&] { return manager.renewAfterUpdate(); });
        ADD_FAILURE();
    } catch (const HelperRenewalError& error) {
        EXPECT_STREQ(
            error.what(),
            "Der Helper ließ sich nach dem Update nicht automatisch neu registrieren (zweiter Fehler). "
            "Bitte beim Helper „Installieren“ wählen.");
    }
    EXPECT_EQ(clock->now() - start, 2s);
    EXPECT_EQ(
        messagesAt(LogLevel::notice),
        (std::vector<std::string>{"Helper aus Build unbekannt registriert, laufend 1.2 (34): registriere neu",
                                  "Neuregistrierung des Helpers gescheitert: zweiter Fehler"}));
    EXPECT_EQ(
        messagesAt(LogLevel::error),
        (std::vector<std::string>{
            "Registrierung des Helpers nach dem Abmelden gescheitert: erster Fehler; neuer Versuch in 2 s",
            "Registrierung des Helpers auch im zweiten Versuch gescheitert: zweiter Fehler"}));

    // The second attempt succeeds: its state is the result, and the build is saved.
    daemon->currentStatus = ServiceManager::enabled;
    // Only one failure is queued this time, so the retry after the backoff succeeds. Saving the
    // current build then makes needsRenewal false.
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::invalidPlist, "erster Fehler")};
    EXPECT_EQ(whileAdvancing(2s, [&] { return manager.renewAfterUpdate(); }), HelperState::ready());
    EXPECT_EQ(storedBuild, "1.2 (34)");
    EXPECT_FALSE(manager.needsRenewal());
    EXPECT_EQ(messagesAt(LogLevel::notice).back(),
              "Neuregistrierung des Helpers erfolgreich, Zustand: ready");
}

// The clock is never advanced, so the first sleeper can only end through the stop token; the
// renewal then fails with CancellationError rather than returning a state.
TEST_F(HelperManagerTest, CancellingTheBackoffEndsTheRenewal) {
    daemon->currentStatus = ServiceManager::enabled;
    daemon->registerFailures = {serviceError(ServiceManagerError::Kind::invalidPlist, "erster Fehler")};
    std::stop_source stop;
    auto renewal = std::async(std::launch::async, [&] { return manager.reregister(stop.get_token()); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    stop.request_stop();
    EXPECT_THROW(renewal.get(), velmora::support::CancellationError);
}

// Renewal is needed only for an administrator with an enabled service whose stored build differs
// from "1.2 (34)". A missing or empty stored build counts as different.
TEST_F(HelperManagerTest, RenewalIsNeededOnlyForAnEnabledServiceOfAnotherBuild) {
    struct Case {
        int status;
        std::optional<std::string> stored;
        bool administrator;
        bool expected;
    };
    const std::vector<Case> cases{
        {ServiceManager::enabled, std::nullopt, true, true},
        {ServiceManager::enabled, "1.1 (30)", true, true},
        {ServiceManager::enabled, "", true, true},
        {ServiceManager::enabled, "1.2 (34)", true, false},
        {ServiceManager::enabled, "1.1 (30)", false, false},
        {ServiceManager::requiresApproval, "1.1 (30)", true, false},
        {ServiceManager::notRegistered, std::nullopt, true, false},
        {ServiceManager::notFound, "1.1 (30)", true, false},
    };
    for (const auto& c : cases) {
        daemon->currentStatus = c.status;
        storedBuild = c.stored;
        administrator = c.administrator;
        EXPECT_EQ(manager.needsRenewal(), c.expected)
            << c.status << " " << c.stored.value_or("-") << (c.administrator ? "" : " no admin");
    }
    // Asking changes nothing.
    EXPECT_EQ(std::count(daemon->journal.begin(), daemon->journal.end(), "register"), 0);
    EXPECT_EQ(std::count(daemon->journal.begin(), daemon->journal.end(), "unregister"), 0);
    administrator = true;
    // Without a registration record there is no stored build to compare, so no renewal is needed
    // even for an enabled service.
    manager.registration.reset();
    daemon->currentStatus = ServiceManager::enabled;
    EXPECT_FALSE(manager.needsRenewal());
}

// A settings store kept in a map; setting an empty value erases the key.
class MemorySettings final : public velmora::platform::SettingsStore {
  public:
    std::optional<PlistValue> object(std::string_view key) const override {
        auto found = values.find(std::string(key));
        return found == values.end() ? std::nullopt : std::optional<PlistValue>(found->second);
    }
    void set(std::optional<PlistValue> value, std::string_view key) override {
        if (value) {
            values[std::string(key)] = *value;
        } else {
            values.erase(std::string(key));
        }
    }
    std::map<std::string, PlistValue> values;
};

// buildString forms "short (build)" and puts "?" for a missing or non-string entry, as with the
// number 12 giving "? (34)".
TEST(HelperRegistrationRecord, TheBuildStringAndTheStoredBuild) {
    struct Case {
        PlistValue::Dictionary info;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "34"}}, "1.2 (34)"},
        {{{"CFBundleShortVersionString", "1.2"}}, "1.2 (?)"},
        {{{"CFBundleShortVersionString", 12}, {"CFBundleVersion", "34"}}, "? (34)"},
        {{}, "? (?)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelperRegistrationRecord::buildString(c.info), c.expected);
    }

    auto settings = std::make_shared<MemorySettings>();
    // The standard record keeps the build under "helperRegisteredBuild"; a non-string value there,
    // such as 7, loads as empty, and save writes a string.
    const auto record = HelperRegistrationRecord::standard(cases[0].info, settings);
    EXPECT_EQ(record.currentBuild, "1.2 (34)");
    EXPECT_FALSE(record.load());
    settings->values["helperRegisteredBuild"] = PlistValue(7);
    EXPECT_FALSE(record.load());
    record.save("1.2 (34)");
    EXPECT_EQ(record.load(), "1.2 (34)");
    EXPECT_EQ(*settings->values.at("helperRegisteredBuild").string(), "1.2 (34)");
}

}  // namespace
}  // namespace ostrakit
