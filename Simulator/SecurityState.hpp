#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::sim {

// The security posture that a Mac keeps in its kernel, firmware and system databases, kept in
// .simulator/security.json for the stand-in tools to report and change. The automatic-update keys and
// pending updates are not here: a Mac keeps them in /Library/Preferences/com.apple.SoftwareUpdate.plist,
// and the simulator writes that file (MacBuilder::setSoftwareUpdate).
struct SecurityState {
    static constexpr const char* fileName = "security.json";

    struct FileVault {
        bool enabled = true;
        // A conversion running when the posture was taken: encryption while enabled, decryption while
        // not ("Encryption in progress" / "Decryption in progress").
        bool inProgress = false;
        // How far the conversion is, in percent.
        double percentCompleted = 0;
        // Off, switched on at the next restart ("FileVault is Off, but will be enabled…").
        bool deferred = false;
        friend bool operator==(const FileVault&, const FileVault&) = default;
    };
    struct Firewall {
        // socketfilterfw's global state: 0 off, 1 on, 2 on and blocking all incoming connections.
        int globalState = 1;
        bool stealth = false;
        friend bool operator==(const Firewall&, const Firewall&) = default;
    };
    struct XProtect {
        std::string version = "5272";
        // Seconds since 2001-01-01 UTC.
        double installDate = 0;
        friend bool operator==(const XProtect&, const XProtect&) = default;
    };
    struct DeviceManagement {
        bool enrolled = false;
        bool userApproved = false;
        std::optional<std::string> server;
        // Enrolled through the Device Enrollment Program ("Enrolled via DEP: Yes").
        bool viaDEP = false;
        friend bool operator==(const DeviceManagement&, const DeviceManagement&) = default;
    };

    FileVault fileVault;
    bool systemIntegrityProtection = true;
    // Some protections switched off one by one: csrutil reports "unknown (Custom Configuration)".
    bool systemIntegrityCustom = false;
    bool gatekeeper = true;
    Firewall firewall;
    XProtect xprotect;
    DeviceManagement deviceManagement;

    nlohmann::ordered_json toJson() const;
    // Missing keys take the defaults above; a wrong type throws SimulatorError.
    static SecurityState fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const SecurityState&, const SecurityState&) = default;
};

}  // namespace velmora::sim
