/*
 * Holds the fixed table of permission services, each with display name, symbol, settings anchor
 * and sensitivity, and answers lookups by service identifier. services() builds the table once,
 * servicesByID() indexes it on first use and stops the process if an identifier appears twice, and
 * service() looks an identifier up, building a placeholder for one not in the table. settingsURL()
 * joins a fixed prefix and the service's anchor, refusing anchors with characters a URL query may
 * not carry.
 */
#include "Ostrakit/Records/PermissionCatalog.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

constexpr std::string_view settingsURLPrefix = "x-apple.systempreferences:com.apple.preference.security?";

// Characters a URL may carry in its query unescaped (RFC 3986): the anchors are fixed texts, so
// anything else means a broken table rather than something to escape.
bool isQueryCharacter(char c) {
    // ASCII letters and digits pass; any other byte, UTF-8 bytes included, must be in the list
    // below.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // '%' is listed, so an anchor with its own escapes passes unchanged; a space or '#' fails.
    return std::string_view("-._~!$&'()*+,;=:@/?%").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> PermissionService::settingsURL() const {
    // A disallowed character makes the result absent rather than escaped; an empty anchor passes
    // and yields the bare prefix.
    if (!std::all_of(settingsAnchor.begin(), settingsAnchor.end(), isQueryCharacter)) {
        return std::nullopt;
    }
    return std::string(settingsURLPrefix) + settingsAnchor;
}

PermissionService PermissionService::forID(std::string_view id) {
    // Unknown identifiers still yield a service, the placeholder built by
    // PermissionCatalog::service.
    return PermissionCatalog::service(id);
}

const std::vector<PermissionService>& PermissionCatalog::services() {
    // Allocated once and never deleted, so the reference stays valid while other static objects
    // are destroyed at exit. Entries list id, display name, symbol, settings anchor and
    // sensitivity, and several share an anchor, such as the four folder and volume services.
    static const std::vector<PermissionService>& table =
        *new std::vector<PermissionService>{
        {"kTCCServiceCamera", "Kamera", "camera", "Privacy_Camera", false},
        {"kTCCServiceMicrophone", "Mikrofon", "mic", "Privacy_Microphone", false},
        {"kTCCServiceScreenCapture", "Bildschirmaufnahme", "rectangle.dashed.badge.record",
         "Privacy_ScreenCapture", true},
        {"kTCCServiceSystemPolicyAllFiles", "Festplattenvollzugriff", "internaldrive", "Privacy_AllFiles",
         true},
        {"kTCCServiceAccessibility", "Bedienungshilfen", "accessibility", "Privacy_Accessibility", true},
        {"kTCCServicePostEvent", "Eingaben simulieren", "keyboard.badge.ellipsis", "Privacy_Accessibility",
         true},
        {"kTCCServiceListenEvent", "Eingabeüberwachung", "keyboard", "Privacy_ListenEvent", true},
        {"kTCCServiceAddressBook", "Kontakte", "person.crop.circle", "Privacy_Contacts", false},
        {"kTCCServiceCalendar", "Kalender", "calendar", "Privacy_Calendars", false},
        {"kTCCServiceReminders", "Erinnerungen", "checklist", "Privacy_Reminders", false},
        {"kTCCServicePhotos", "Fotos", "photo.on.rectangle", "Privacy_Photos", false},
        {"kTCCServiceAppleEvents", "Automation", "gearshape.2", "Privacy_Automation", true},
        {"kTCCServiceSystemPolicyDesktopFolder", "Schreibtisch-Ordner", "menubar.dock.rectangle",
         "Privacy_FilesAndFolders", false},
        {"kTCCServiceSystemPolicyDocumentsFolder", "Dokumente-Ordner", "doc", "Privacy_FilesAndFolders",
         false},
        {"kTCCServiceSystemPolicyDownloadsFolder", "Downloads-Ordner", "arrow.down.circle",
         "Privacy_FilesAndFolders", false},
        {"kTCCServiceSystemPolicyNetworkVolumes", "Netzwerkvolumes", "network", "Privacy_FilesAndFolders",
         false},
        {"kTCCServiceSystemPolicyRemovableVolumes", "Wechselmedien", "externaldrive",
         "Privacy_FilesAndFolders", false},
        {"kTCCServiceSystemPolicyAppBundles", "App-Verwaltung", "app.badge", "Privacy_AppBundles", true},
        {"kTCCServiceDeveloperTool", "Entwickler-Tools", "hammer", "Privacy_DevTools", true},
        {"kTCCServiceBluetoothAlways", "Bluetooth", "wave.3.right", "Privacy_Bluetooth", false},
        {"kTCCServiceMediaLibrary", "Medien & Apple Music", "music.note", "Privacy_Media", false},
        {"kTCCServiceSpeechRecognition", "Spracherkennung", "waveform", "Privacy_SpeechRecognition", false},
        {"kTCCServiceEndpointSecurityClient", "Endpoint Security", "shield.lefthalf.filled",
         "Privacy_AllFiles", true},
        {"kTCCServiceRemoteDesktop", "Bildschirmfernsteuerung", "display.2", "Privacy", true},
        {"kTCCServiceSystemPolicySysAdminFiles", "Administrator-Dateien", "lock.doc", "Privacy", true},
    };
    return table;
}

const std::unordered_map<std::string, PermissionService>& PermissionCatalog::servicesByID() {
    // A function-local static: C++ builds it exactly once, also when threads ask at the same time.
    static const std::unordered_map<std::string, PermissionService>& byID =
        *new std::unordered_map<std::string, PermissionService>([] {
        std::unordered_map<std::string, PermissionService> map;
        for (const PermissionService& service : services()) {
            // emplace keeps the first entry and returns false for a repeat, which aborts here
            // rather than silently dropping an entry; the check runs at the first lookup, not at
            // startup.
            if (!map.emplace(service.id, service).second) {
                std::cerr << "PermissionCatalog: Dienst doppelt in der Tabelle: " << service.id << '\n';
                std::abort();
            }
        }
        return map;
    }());
    return byID;
}

PermissionService PermissionCatalog::service(std::string_view id) {
    const auto& byID = servicesByID();
    // The identifier is copied into a std::string because the map is keyed by std::string without
    // heterogeneous lookup.
    if (const auto found = byID.find(std::string(id)); found != byID.end()) {
        return found->second;
    }
    // An unknown identifier such as "kTCCServiceFoo" comes back as its own display name, with a
    // question-mark symbol, the general "Privacy" anchor and no sensitivity.
    return PermissionService{
        .id = std::string(id),
        .displayName = std::string(id),
        .systemImage = "questionmark.square.dashed",
        .settingsAnchor = "Privacy",
        .isSensitive = false,
    };
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::PermissionService>::operator()(
    const ostrakit::PermissionService& value) const {
    // Hashes all five fields, so services with the same id but different display data hash
    // differently.
    return velmora::support::Hasher{}
        .add(value.id)
        .add(value.displayName)
        .add(value.systemImage)
        .add(value.settingsAnchor)
        .add(value.isSensitive)
        .value();
}
