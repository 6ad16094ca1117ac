/*
 * Implements the simulated Mac's screen. consentAnswer reads the answer from the root's consent
 * state file and word turns it back into its setting text. recordPrompt appends each prompt as one
 * JSON line, and tell logs notices except on the identity root. simulatorCommand finds the
 * velmora-sim beside the root's tool links, appName resolves bundle identifiers through the launch
 * services registry, and settingsPlace maps settings links through two fixed tables.
 */
#include "Platform/MacScreen.hpp"

#include <unistd.h>

#include <array>
#include <optional>
#include <utility>

#include "Platform/LaunchServices.hpp"
#include "Platform/SimulatorState.hpp"
#include "Support/Log.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A function-local static, built on first use and shared by all later calls.
const support::Logger& screenLog() {
    static const support::Logger logger("de.quenlid.Velmora", "simulator");
    return logger;
}

constexpr std::string_view settingsScheme = "x-apple.systempreferences:";

// The privacy lists by their anchor, named as System Settings names them.
constexpr std::array privacyLists{
    std::pair{std::string_view("Privacy_AllFiles"), std::string_view("Festplattenvollzugriff")},
    std::pair{std::string_view("Privacy_Automation"), std::string_view("Automation")},
    std::pair{std::string_view("Privacy_Accessibility"), std::string_view("Bedienungshilfen")},
    std::pair{std::string_view("Privacy_ScreenCapture"), std::string_view("Bildschirmaufnahme")},
    std::pair{std::string_view("Privacy_ListenEvent"), std::string_view("Eingabeüberwachung")},
    std::pair{std::string_view("Privacy_Camera"), std::string_view("Kamera")},
    std::pair{std::string_view("Privacy_Microphone"), std::string_view("Mikrofon")},
    std::pair{std::string_view("Privacy_Contacts"), std::string_view("Kontakte")},
    std::pair{std::string_view("Privacy_Calendars"), std::string_view("Kalender")},
    std::pair{std::string_view("Privacy_Reminders"), std::string_view("Erinnerungen")},
    std::pair{std::string_view("Privacy_Photos"), std::string_view("Fotos")},
    std::pair{std::string_view("Privacy_FilesAndFolders"), std::string_view("Dateien und Ordner")},
    std::pair{std::string_view("Privacy_AppBundles"), std::string_view("App-Verwaltung")},
    std::pair{std::string_view("Privacy_DevTools"), std::string_view("Entwickler-Tools")},
    std::pair{std::string_view("Privacy_Bluetooth"), std::string_view("Bluetooth")},
    std::pair{std::string_view("Privacy_Media"), std::string_view("Medien & Apple Music")},
    std::pair{std::string_view("Privacy_SpeechRecognition"), std::string_view("Spracherkennung")},
    std::pair{std::string_view("FileVault"), std::string_view("FileVault")},
};

// The panes by their identifier.
constexpr std::array panes{
    std::pair{std::string_view("com.apple.preference.security"),
              std::string_view("Datenschutz & Sicherheit")},
    std::pair{std::string_view("com.apple.LoginItems-Settings.extension"),
              std::string_view("Allgemein › Anmeldeobjekte")},
    std::pair{std::string_view("com.apple.Software-Update-Settings.extension"),
              std::string_view("Allgemein › Softwareupdate")},
    std::pair{std::string_view("com.apple.Network-Settings.extension"), std::string_view("Netzwerk")},
    std::pair{std::string_view("com.apple.Notifications-Settings.extension"),
              std::string_view("Mitteilungen")},
};

// Linear scan that returns the first entry whose name matches exactly, or nullopt.
template <std::size_t N>
std::optional<std::string_view> lookUp(
    const std::array<std::pair<std::string_view, std::string_view>, N>& table, std::string_view key) {
    for (const auto& [name, text] : table) {
        if (name == key) {
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace

// Every failure leads to allow: an unreadable or unparsable file, a non-object, a missing or
// non-string answer, or an unknown word. The comparison is case-sensitive, so {"answer":"Deny"}
// also gives allow.
MacScreen::ConsentAnswer MacScreen::consentAnswer(const SystemRoot& root) {
    Json state;
    try {
        state = SimulatorState::read(root, consentFileName);
    } catch (const SimulatorStateError&) {
        return ConsentAnswer::allow;
    }
    if (!state.is_object() || !state.contains("answer") || !state["answer"].is_string()) {
        return ConsentAnswer::allow;
    }
    const std::string answer = state["answer"].get<std::string>();
    if (answer == "deny") {
        return ConsentAnswer::deny;
    }
    if (answer == "unanswered") {
        return ConsentAnswer::unanswered;
    }
    return ConsentAnswer::allow;
}

// There is no default branch; allow breaks to the final return, which also covers any value
// outside the enumerators.
std::string_view MacScreen::word(ConsentAnswer answer) {
    switch (answer) {
        case ConsentAnswer::deny:
            return "deny";
        case ConsentAnswer::unanswered:
            return "unanswered";
        case ConsentAnswer::allow:
            break;
    }
    return "allow";
}

void MacScreen::recordPrompt(const SystemRoot& root, std::string_view prompt, const std::string& client,
                             std::string_view target, ConsentAnswer answer) {
    Json line = Json::object();
    line["prompt"] = prompt;
    line["client"] = client;
    // An empty target leaves the key out of the line entirely.
    if (!target.empty()) {
        line["target"] = target;
    }
    line["answer"] = word(answer);
    // Only nlohmann exceptions are swallowed here; any other error from appendLine reaches the
    // caller.
    try {
        SimulatorState::appendLine(root, promptLogFileName, line);
    } catch (const nlohmann::json::exception&) {
        // An identifier that is not UTF-8 cannot be recorded; the prompt was answered all the same.
    }
}

void MacScreen::tell(const SystemRoot& root, const std::string& text) {
    // The identity root is the host system itself, so nothing is logged for it.
    if (root.isIdentity()) {
        return;
    }
    screenLog().notice("Simulierter Mac: " + text);
}

std::string MacScreen::simulatorCommand(const SystemRoot& root, std::string_view command,
                                        std::string_view arguments) {
    std::string program = "velmora-sim";
    // The tool links of a Mac lead to the velmora-systool built beside the velmora-sim that made it.
    std::error_code error;
    // The error_code overload does not throw. A missing link or a relative target leaves the bare
    // program name.
    const fs::path tool = fs::read_symlink(root.hostRoot() / "bin" / "launchctl", error);
    if (!error && tool.is_absolute()) {
        const fs::path beside = tool.parent_path() / "velmora-sim";
        // Taken only when the file beside the link is executable.
        if (::access(beside.c_str(), X_OK) == 0) {
            program = beside.string();
        }
    }
    // For command consent, root /tmp/mac and arguments deny, this gives "velmora-sim consent
    // /tmp/mac deny".
    std::string line = program + " " + std::string(command) + " " + root.hostRoot().string();
    if (!arguments.empty()) {
        line += " " + std::string(arguments);
    }
    return line;
}

// A read or parse failure, an unregistered identifier, or a file name that lacks the suffix or is
// ".app" alone all fall back to the identifier. A registered path /Applications/Foo.app gives Foo.
std::string MacScreen::appName(const SystemRoot& root, const std::string& bundleIdentifier) {
    try {
        const auto registry = LaunchServicesRegistry::read(root);
        if (const auto found = registry.applications.find(bundleIdentifier);
            found != registry.applications.end()) {
            std::string name = fs::path(found->second).filename().string();
            if (name.ends_with(".app") && name.size() > 4) {
                return name.substr(0, name.size() - 4);
            }
        }
    } catch (const SimulatorStateError&) {
    }
    return bundleIdentifier;
}

// The link "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera" gives
// "Datenschutz & Sicherheit › Kamera". An unknown pane returns the link unchanged, and an unknown
// anchor returns the pane name alone.
std::string MacScreen::settingsPlace(std::string_view url) {
    if (!url.starts_with(settingsScheme)) {
        return std::string(url);
    }
    const std::string_view rest = url.substr(settingsScheme.size());
    const auto question = rest.find('?');
    // Without a '?', npos makes the whole remainder the pane and leaves the anchor empty.
    const std::string_view pane = rest.substr(0, question);
    const std::string_view anchor =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    const auto paneName = lookUp(panes, pane);
    if (!paneName) {
        return std::string(url);
    }
    std::string place(*paneName);
    if (anchor.empty()) {
        return place;
    }
    if (const auto list = lookUp(privacyLists, anchor)) {
        return place + " › " + std::string(*list);
    }
    if (anchor == "Firewall") {
        return place + " › Firewall";
    }
    // An anchor such as id=Foo appends the text after "id=", giving the pane name › Foo.
    if (anchor.starts_with("id=")) {
        return place + " › " + std::string(anchor.substr(3));
    }
    return place;
}

}  // namespace velmora::platform
