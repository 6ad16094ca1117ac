#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrakit {

// What the user sees of a permission service: its German name, symbol, System Settings pane and whether
// the risk rules single it out.
struct PermissionService {
    // The service identifier as the permission database stores it, e.g. "kTCCServiceCamera".
    std::string id;
    std::string displayName;
    // Name of the system symbol image shown for the service.
    std::string systemImage;
    // Anchor of the privacy pane in System Settings.
    std::string settingsAnchor;
    bool isSensitive = false;

    // The automation (Apple events) service.
    static constexpr std::string_view automationServiceID = "kTCCServiceAppleEvents";

    // The catalogue's row for the identifier, or the fallback (see PermissionCatalog::service).
    static PermissionService forID(std::string_view id);

    // "x-apple.systempreferences:com.apple.preference.security?" followed by the anchor; absent only
    // when the anchor would not make a valid URL.
    std::optional<std::string> settingsURL() const;

    friend bool operator==(const PermissionService&, const PermissionService&) = default;
};

// The fixed table of the 25 services the application knows.
struct PermissionCatalog {
    static const std::vector<PermissionService>& services();
    // Built once on first use, also under concurrent first use; read-only afterwards. A repeated
    // identifier in the table stops the program.
    static const std::unordered_map<std::string, PermissionService>& servicesByID();

    // The row of the identifier (exact, case-sensitive), or the fallback for one the table lacks: the
    // identifier as id and name, "questionmark.square.dashed", anchor "Privacy", not sensitive.
    static PermissionService service(std::string_view id);
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::PermissionService> {
    std::size_t operator()(const ostrakit::PermissionService& value) const;
};
