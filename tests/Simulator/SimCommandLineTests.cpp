#include "Simulator/SimCommandLine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "Platform/ActivationChannel.hpp"
#include "Platform/DaemonRegistry.hpp"
#include "Platform/MacScreen.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Simulator/StateFile.hpp"
#include "Simulator/VelmoraInstaller.hpp"
#include "Support/Sha256.hpp"
#include "TemporaryFolder.hpp"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = SimCommandLine::run(arguments, out, err);
    return {status, out.str(), err.str()};
}

TEST(SimCommandLineTests, BadCommandLinesAreRefusedWithUsageInGerman) {
    TemporaryFolder folder;
    const std::string target = (folder / "mac").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{}, "Befehl fehlt"},
        {{"erzeugen", target}, "Unbekannter Befehl: erzeugen"},
        {{"create"}, "Der Ordner fehlt"},
        {{"create", target, "--preset", "riesig"}, "Unbekannte Vorlage: riesig"},
        {{"create", target, "--seed", "-1"}, "Ungültiger Startwert"},
        {{"create", target, "--seed", "12x"}, "Ungültiger Startwert"},
        {{"create", target, "--seed"}, "Der Option --seed fehlt ihr Wert"},
        {{"create", target, "--farbe", "rot"}, "Unbekannte Option: --farbe"},
        {{"create", target, "--seed", "1", "--seed", "2"}, "mehrfach"},
        {{"create", target, "zweiter"}, "Überzähliges Argument: zweiter"},
        {{"install-app", target}, "Der Build-Ordner fehlt"},
        {{"consent", target}, "Die Antwort fehlt"},
        {{"consent", target, "--answer", "gern"}, "Unbekannte Antwort: gern"},
        {{"approve-helper", target, "--answer", "allow"}, "Unbekannte Option: --answer"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.arguments);
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.status, SimCommandLine::exitUsage);
        EXPECT_NE(result.err.find(c.message), std::string::npos);
        EXPECT_NE(result.err.find("Aufruf:"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(folder / "mac"));
}

// Asking for help is no mistake: the usage alone, on standard output, and success.
TEST(SimCommandLineTests, HelpPrintsTheUsageAloneAndSucceeds) {
    // The usage a refused command line prints after its message.
    const std::string refused = run({}).err;
    const std::string usage = refused.substr(refused.find('\n') + 1);
    ASSERT_TRUE(usage.starts_with("Aufruf:\n")) << refused;
    for (const std::string spelling : {"--help", "-h"}) {
        SCOPED_TRACE(spelling);
        const Result result = run({spelling});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ((result.out + result.err).find("Unbekannter Befehl"), std::string::npos);
    }
}

TEST(SimCommandLineTests, CreateFillsAnEmptyOrNewFolderButNoOtherAndMapsTheCallersUid) {
    TemporaryFolder folder;
    Result result = run({"create", (folder / "neu").string(), "--preset", "empty", "--seed", "5"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("angelegt"), std::string::npos);
    const UserDirectory directory = MacBuilder::open(folder / "neu").directory();
    EXPECT_EQ(directory.realUids.at(static_cast<std::uint32_t>(::getuid())), "anna");

    fs::create_directory(folder / "leer");
    EXPECT_EQ(run({"create", (folder / "leer").string(), "--preset", "empty"}).status, 0);

    result = run({"create", (folder / "neu").string(), "--preset", "empty"});
    EXPECT_EQ(result.status, SimCommandLine::exitFailure);
    EXPECT_NE(result.err.find("Der Zielordner ist nicht leer"), std::string::npos) << result.err;

    writeHostFile(folder / "datei", "x");
    result = run({"create", (folder / "datei").string()});
    EXPECT_EQ(result.status, SimCommandLine::exitFailure);
    EXPECT_NE(result.err.find("Das Ziel ist kein Ordner"), std::string::npos) << result.err;
}

class InstallAppTests : public ::testing::Test {
  protected:
    void SetUp() override {
        MacBuilder::Options options;
        options.toolLinks = false;
        MacBuilder builder(root(), options);
        writeBuild("app-1", "helper-1");
    }
    void writeBuild(const std::string& app, const std::string& helper) {
        writeHostFile(folder_ / "build/Velmora/velmora", app, true);
        writeHostFile(folder_ / "build/Helper/velmora-helper", helper, true);
    }
    fs::path root() const { return folder_ / "mac"; }
    Result install(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"install-app", root().string(), "--from",
                                              (folder_ / "build").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments);
    }

    TemporaryFolder folder_;
};

TEST_F(InstallAppTests, LaysOutTheBundleWithInfoPlistHelperPlistAndSignatures) {
    const Result result = install({"--version", "2.3.0", "--build", "230"});
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path contents = root() / "Applications/Velmora.app/Contents";
    EXPECT_EQ(readHostFile(contents / "MacOS/Velmora"), "app-1");
    EXPECT_EQ(readHostFile(contents / "MacOS/VelmoraHelper"), "helper-1");
    EXPECT_NE(fs::status(contents / "MacOS/VelmoraHelper").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    const PlistValue info = PlistValue::parse(readHostFile(contents / "Info.plist"));
    EXPECT_EQ(*info.stringForKey("CFBundleIdentifier"), "de.quenlid.Velmora");
    EXPECT_EQ(*info.stringForKey("CFBundleExecutable"), "Velmora");
    EXPECT_EQ(*info.stringForKey("CFBundleName"), "Velmora");
    EXPECT_EQ(*info.stringForKey("CFBundleShortVersionString"), "2.3.0");
    EXPECT_EQ(*info.stringForKey("CFBundleVersion"), "230");

    const PlistValue daemon =
        PlistValue::parse(readHostFile(contents / "Library/LaunchDaemons/de.quenlid.Velmora.Helper.plist"));
    EXPECT_EQ(*daemon.stringForKey("Label"), "de.quenlid.Velmora.Helper");
    EXPECT_EQ(*daemon.stringForKey("BundleProgram"), "Contents/MacOS/VelmoraHelper");
    EXPECT_EQ(daemon.get("MachServices")->booleanForKey("de.quenlid.Velmora.Helper"), true);

    const SignatureRegistry signatures = MacBuilder::open(root()).signatures();
    const auto& app = signatures.byHash.at(support::Sha256::hex(support::Sha256::of("app-1")));
    EXPECT_EQ(app.identifier, "de.quenlid.Velmora");
    EXPECT_EQ(app.teamIdentifier, VelmoraInstaller::teamIdentifier());
    EXPECT_TRUE(app.notarized);
    EXPECT_FALSE(app.entitlements.contains("com.apple.security.get-task-allow"));
    EXPECT_EQ(signatures.byHash.at(support::Sha256::hex(support::Sha256::of("helper-1"))).identifier,
              "de.quenlid.Velmora.Helper");
    EXPECT_EQ(signatures.byPath.at("/Applications/Velmora.app").identifier, "de.quenlid.Velmora");
}

TEST_F(InstallAppTests, RunningAgainReplacesBinariesAndTheirRecords) {
    ASSERT_EQ(install().status, 0);
    writeBuild("app-2", "helper-2");
    const Result again = install();
    ASSERT_EQ(again.status, 0) << again.err;
    const fs::path contents = root() / "Applications/Velmora.app/Contents";
    EXPECT_EQ(readHostFile(contents / "MacOS/Velmora"), "app-2");
    EXPECT_EQ(readHostFile(contents / "MacOS/VelmoraHelper"), "helper-2");
    const PlistValue info = PlistValue::parse(readHostFile(contents / "Info.plist"));
    EXPECT_EQ(*info.stringForKey("CFBundleShortVersionString"), VelmoraInstaller::defaultShortVersion());
    EXPECT_EQ(*info.stringForKey("CFBundleVersion"), VelmoraInstaller::defaultBuildVersion());

    const SignatureRegistry signatures = MacBuilder::open(root()).signatures();
    EXPECT_EQ(signatures.byHash.size(), 2u);
    EXPECT_TRUE(signatures.byHash.contains(support::Sha256::hex(support::Sha256::of("app-2"))));
    EXPECT_FALSE(signatures.byHash.contains(support::Sha256::hex(support::Sha256::of("app-1"))));
}

TEST_F(InstallAppTests, MissingBuildOutputOrMacIsAGermanFailure) {
    fs::remove(folder_ / "build/Helper/velmora-helper");
    Result result = install();
    EXPECT_EQ(result.status, SimCommandLine::exitFailure);
    EXPECT_NE(result.err.find("Im Build-Ordner fehlt"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(root() / "Applications/Velmora.app"));

    writeBuild("app", "helper");
    result = run({"install-app", (folder_ / "nirgends").string(), "--from", (folder_ / "build").string()});
    EXPECT_EQ(result.status, SimCommandLine::exitFailure);
    EXPECT_NE(result.err.find("kein simulierter Mac"), std::string::npos) << result.err;
}

TEST(SimCommandLineTests, ThePersonsPartWorksBeforeAndAfterTheAppAndTellsTheRunningApp) {
    TemporaryFolder folder;
    const fs::path root = folder / "mac";
    {
        MacBuilder::Options options;
        options.toolLinks = false;
        MacBuilder builder(root, options);
    }
    const platform::SystemRoot mac(root);
    std::mutex mutex;
    std::condition_variable heard;
    int activations = 0;
    std::string problem;
    auto listener = platform::ActivationChannel::listen(
        mac,
        [&] {
            {
                const std::lock_guard lock(mutex);
                ++activations;
            }
            heard.notify_all();
        },
        problem);
    ASSERT_NE(listener, nullptr) << problem;
    const auto activated = [&](int count) {
        std::unique_lock lock(mutex);
        heard.wait_for(lock, std::chrono::seconds(5), [&] { return activations >= count; });
        return activations == count;
    };

    // Before the app registered its helper: allowed ahead, and the app hears of it.
    Result result = run({"approve-helper", root.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("vorab genehmigt"), std::string::npos) << result.out;
    EXPECT_TRUE(platform::DaemonRegistry::isPreApproved(
        StateFile::read(root, platform::DaemonRegistry::fileName), VelmoraInstaller::helperIdentifier));
    EXPECT_TRUE(activated(1));
    result = run({"approve-helper", root.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("bereits genehmigt"), std::string::npos) << result.out;
    EXPECT_TRUE(activated(2));

    // The answers to the Mac's prompts, each as its word, and each told back as the button or the
    // silence the person's part stands for.
    EXPECT_EQ(platform::MacScreen::consentAnswer(mac), platform::MacScreen::ConsentAnswer::allow);
    struct Answer {
        const char* word;
        platform::MacScreen::ConsentAnswer answer;
        const char* told;
    };
    for (const Answer& given :
         {Answer{"deny", platform::MacScreen::ConsentAnswer::deny, "„Nicht erlauben“"},
          Answer{"unanswered", platform::MacScreen::ConsentAnswer::unanswered, "„Keine Antwort“"},
          Answer{"allow", platform::MacScreen::ConsentAnswer::allow, "„Erlauben“"}}) {
        result = run({"consent", root.string(), "--answer", given.word});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(platform::MacScreen::consentAnswer(mac), given.answer) << given.word;
        EXPECT_EQ(result.out, std::string("Rückfragen des simulierten Macs werden ab jetzt mit ") +
                                  given.told +
                                  " beantwortet; bereits gespeicherte Entscheidungen bleiben.\n");
    }

    // A folder that is no Mac is left alone.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"approve-helper", (folder / "leer").string()},
          std::vector<std::string>{"consent", (folder / "leer").string(), "--answer", "deny"}}) {
        result = run(arguments);
        EXPECT_EQ(result.status, SimCommandLine::exitFailure) << arguments[0];
        EXPECT_NE(result.err.find("Kein simulierter Mac"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(folder / "leer"));
}

}  // namespace
}  // namespace velmora::sim
