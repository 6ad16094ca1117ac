#include "Simulator/DemoLeftovers.hpp"

#include "Simulator/MacPreset.hpp"

namespace velmora::sim {

void DemoLeftovers::add(MacBuilder& builder, SeededRandom random,
                        const std::function<std::string(const std::string& organization)>& teamOf) {
    const auto sized = [&](const std::string& path, int lowKiB, int highKiB) {
        builder.addSizedFile(path, static_cast<std::uint64_t>(random.between(lowKiB, highKiB)) * 1024);
    };
    const auto preference = [&](const std::string& path) {
        PlistValue value;
        value.dictionary()->emplace("Zuletzt", MacPresets::referenceDate.addingSeconds(
                                                   -static_cast<double>(random.between(3600, 90 * 86400))));
        builder.addFile(path, value.serialize(PlistFormat::binary));
    };

    // Wolkenfahrt: something in every location. Its folders named "Wolkenfahrt" (Application Support,
    // Logs, the system-wide Application Support) are found by name only.
    const std::string wolkenTeam = teamOf("Wolkenfahrt GmbH");
    sized("~/Library/Containers/de.wolkenfahrt.sync.finder/Data/Library/Caches/vorschau.db", 64, 2048);
    preference("~/Library/Containers/de.wolkenfahrt.sync.finder/.com.apple.containermanagerd.metadata.plist");
    sized("~/Library/Group Containers/" + wolkenTeam + ".de.wolkenfahrt/Library/status.db", 16, 512);
    sized("~/Library/Group Containers/group.de.wolkenfahrt.sync.shared/konten.db", 8, 256);
    sized("~/Library/Caches/de.wolkenfahrt.sync/Cache.db", 512, 16384);
    sized("~/Library/Caches/de.wolkenfahrt.sync/fsCachedData/0A1B2C3D", 64, 4096);
    // Removed by the guard: a link (to the user's mail, which must never go) and a hidden entry.
    sized("~/Library/Mail/V10/MailData/Envelope Index", 256, 4096);
    builder.addSymlink("~/Library/Caches/de.wolkenfahrt.sync.mail", "../Mail");
    builder.addFile("~/Library/Caches/.de.wolkenfahrt.sync.lock", "");
    preference("~/Library/Preferences/ByHost/de.wolkenfahrt.sync.8F3A1C52-6B0E-4D7A-9E21-5C4B7D9F0A13.plist");
    preference("~/Library/Saved Application State/de.wolkenfahrt.sync.savedState/windows.plist");
    sized("~/Library/HTTPStorages/de.wolkenfahrt.sync/httpstorages.sqlite", 16, 256);
    sized("~/Library/WebKit/de.wolkenfahrt.sync/WebsiteData/LocalStorage/anmeldung.localstorage", 4, 128);
    builder.addFile("~/Library/Logs/Wolkenfahrt/sync.log", "2026-10-30 08:12:44 Abgleich beendet\n");
    builder.addFile("~/Library/Logs/de.wolkenfahrt.sync/absturz.log", "2026-10-12 17:03:09 Absturz\n");
    builder.addFile("~/Library/Application Scripts/de.wolkenfahrt.sync.FinderSync/README", "");
    sized("/Library/Application Support/Wolkenfahrt/treiber.bin", 128, 1024);
    sized("/Library/Caches/de.wolkenfahrt.sync/update.pkg", 1024, 8192);
    preference("/Library/Preferences/de.wolkenfahrt.sync.plist");

    // Zeitwaage is installed twice (a beta in the user's applications): what both share is uncertain.
    MacBuilder::AppBundle beta;
    beta.path = "~/Applications/Zeitwaage Beta.app";
    beta.bundleIdentifier = "de.zeitwaage.tracker";
    beta.name = "Zeitwaage Beta";
    beta.shortVersion = std::to_string(random.between(2, 9)) + ".0b" + std::to_string(random.between(1, 6));
    beta.buildVersion = std::to_string(random.between(100, 9999));
    beta.icon = true;
    beta.registered = false;
    beta.signature = signatures::developerID("de.zeitwaage.tracker", teamOf("Zeitwaage UG"), "Zeitwaage UG", true);
    builder.addApp(beta);
    sized("~/Library/Caches/de.zeitwaage.tracker/Cache.db", 128, 4096);
    preference("~/Library/Preferences/de.zeitwaage.tracker.plist");
    sized("~/Library/Application Support/de.zeitwaage.tracker/zeiten.sqlite", 64, 1024);

    // A second app of Notizwerk's team and vendor: the team's group container and the folder found by
    // name may belong to either.
    MacBuilder::AppBundle tafel;
    tafel.path = "/Applications/Notizwerk Tafel.app";
    tafel.bundleIdentifier = "de.notizwerk.tafel";
    tafel.name = "Notizwerk Tafel";
    tafel.shortVersion = std::to_string(random.between(1, 4)) + "." + std::to_string(random.between(0, 9));
    tafel.buildVersion = std::to_string(random.between(100, 9999));
    tafel.icon = true;
    tafel.appStoreReceipt = true;
    tafel.signature = signatures::appStore("de.notizwerk.tafel", teamOf("Notizwerk UG"), "Notizwerk UG");
    builder.addApp(tafel);
    sized("~/Library/Application Support/Notizwerk/Vorlagen.db", 32, 512);
    preference("~/Library/Preferences/de.notizwerk.mac.plist");
    sized("~/Library/Containers/de.notizwerk.tafel/Data/Library/Tafeln.sqlite", 64, 1024);

    // Pages, Apple's app from the App Store, may go with its own data; Apple's and the system's
    // folders beside it stay.
    sized("~/Library/Containers/com.apple.iWork.Pages/Data/Library/Caches/vorschau.db", 256, 4096);
    builder.addFile("~/Library/Application Scripts/com.apple.iWork.Pages/README", "");
    preference("~/Library/Preferences/com.apple.iWork.Pages.plist");
    preference("~/Library/Saved Application State/com.apple.iWork.Pages.savedState/windows.plist");
    sized("~/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite", 256, 2048);
    sized("~/Library/Caches/com.apple.Safari/Cache.db", 1024, 8192);
    preference("~/Library/Preferences/com.apple.finder.plist");
    sized("~/Library/Application Support/MobileSync/Backup/Manifest.db", 64, 512);
    sized("~/Library/Application Support/CallHistoryDB/CallHistory.storedata", 16, 128);
    builder.addFile("~/Library/Caches/.DS_Store", "");
}

}  // namespace velmora::sim
