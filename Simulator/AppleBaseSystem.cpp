/*
 * Populates a simulated Mac through MacBuilder with Apple's stock apps and command-line binaries,
 * each signed as Apple. App versions are drawn from a single `random` value forked under "apple"
 * from the seed, with the draws taken in the order the apps are listed. Inserting or reordering
 * apps therefore changes the versions drawn for every app that follows. The binaries take no
 * draws.
 */
#include "Simulator/AppleBaseSystem.hpp"

#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

const std::vector<AppleBaseSystem::App>& AppleBaseSystem::apps() {
    // The list is a function-local static, built on the first call; every call returns that same
    // vector by reference.
    static const std::vector<App> list = {
        {"/System/Applications/App Store.app", "com.apple.AppStore", "App Store"},
        {"/System/Applications/Calculator.app", "com.apple.calculator", "Calculator"},
        {"/System/Applications/Calendar.app", "com.apple.iCal", "Calendar"},
        {"/System/Applications/Contacts.app", "com.apple.AddressBook", "Contacts"},
        {"/System/Applications/FaceTime.app", "com.apple.FaceTime", "FaceTime"},
        {"/System/Applications/Mail.app", "com.apple.mail", "Mail"},
        {"/System/Applications/Maps.app", "com.apple.Maps", "Maps"},
        {"/System/Applications/Messages.app", "com.apple.MobileSMS", "Messages"},
        {"/System/Applications/Music.app", "com.apple.Music", "Music"},
        {"/System/Applications/Notes.app", "com.apple.Notes", "Notes"},
        {"/System/Applications/Photos.app", "com.apple.Photos", "Photos"},
        {"/System/Applications/Preview.app", "com.apple.Preview", "Preview"},
        {"/System/Applications/Reminders.app", "com.apple.reminders", "Reminders"},
        {"/System/Applications/System Settings.app", "com.apple.systempreferences", "System Settings"},
        {"/System/Applications/TextEdit.app", "com.apple.TextEdit", "TextEdit"},
        {"/System/Applications/Utilities/Terminal.app", "com.apple.Terminal", "Terminal"},
        {"/System/Applications/Utilities/Activity Monitor.app", "com.apple.ActivityMonitor",
         "Activity Monitor"},
        {"/System/Library/CoreServices/Finder.app", "com.apple.finder", "Finder"},
        {"/System/Library/CoreServices/System Events.app", "com.apple.systemevents", "System Events"},
        {"/Applications/Safari.app", "com.apple.Safari", "Safari"},
    };
    return list;
}

void AppleBaseSystem::add(MacBuilder& builder, std::uint64_t seed) {
    SeededRandom random = SeededRandom(seed).fork("apple");
    // One system version, "15." followed by a draw between 5 and 7, is shared by every app except
    // Safari.
    const std::string systemVersion = "15." + std::to_string(random.between(5, 7));
    for (const App& app : apps()) {
        MacBuilder::AppBundle bundle;
        bundle.path = app.path;
        bundle.bundleIdentifier = app.bundleIdentifier;
        bundle.name = app.name;
        // Only Safari takes these two extra draws, e.g. giving "18.3". It is listed last, so its
        // extra draws do not shift the versions of the other apps.
        bundle.shortVersion =
            app.bundleIdentifier == "com.apple.Safari"
                ? std::to_string(random.between(18, 26)) + "." + std::to_string(random.between(0, 6))
                : systemVersion;
        // This draw is made for every app, Safari included, so each app uses at least two draws.
        bundle.buildVersion =
            std::to_string(random.between(1000, 9999)) + "." + std::to_string(random.between(1, 400));
        bundle.architectures = {Architecture::x86_64, Architecture::arm64};
        // Apple's own bundles carry binary Info.plists.
        bundle.infoFormat = PlistFormat::binary;
        bundle.extraInfo["CFBundleDisplayName"] = app.name;
        // Each app is signed as Apple under its own bundle identifier.
        bundle.signature = signatures::apple(app.bundleIdentifier);
        bundle.icon = true;
        builder.addApp(bundle);
    }
    // Interpreters and tools that launchd items and scripts name.
    const std::pair<const char*, const char*> binaries[] = {
        {"/bin/bash", "com.apple.bash"},
        {"/bin/sh", "com.apple.sh"},
        {"/bin/zsh", "com.apple.zsh"},
        {"/usr/bin/env", "com.apple.env"},
        {"/usr/bin/python3", "com.apple.python3"},
        {"/usr/bin/perl", "com.apple.perl5"},
        {"/usr/bin/osascript", "com.apple.osascript"},
        {"/usr/bin/curl", "com.apple.curl"},
    };
    // Each binary becomes a two-architecture Mach-O image with an Apple signature under its own
    // identifier; nothing here draws from `random`.
    for (const auto& [path, identifier] : binaries) {
        builder.addFile(path, MachOImage::build({Architecture::x86_64, Architecture::arm64}), true);
        builder.addSignature(path, signatures::apple(identifier));
    }
}

}  // namespace velmora::sim
