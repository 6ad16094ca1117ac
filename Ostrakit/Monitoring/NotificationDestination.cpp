/*
 * Chooses where a notification click leads for a change event, and round-trips that choice through
 * the notification's user info as one tagged string under userInfoKey; fromUserInfo answers
 * nothing for text it cannot read back.
 */
#include "Ostrakit/Monitoring/NotificationDestination.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

// The encoded forms are the bare word for the history, or a prefix followed by a check's raw value
// or an app's record ID.
constexpr std::string_view historyText = "history";
constexpr std::string_view securityCheckPrefix = "securityCheck:";
constexpr std::string_view installedAppPrefix = "installedApp:";

}  // namespace

NotificationDestination NotificationDestination::forEvent(const ChangeEvent& event) {
    // A removed item has nothing left to open, so its click leads to the history.
    if (event.kind() == ChangeEvent::Kind::removed) {
        return {History{}};
    }
    const ChangeSubject& subject = event.subject();
    if (const auto* check = subject.get<ostrakit::SecurityCheck>()) {
        return {SecurityCheck{check->kind()}};
    }
    if (const auto* app = subject.get<ostrakit::InstalledApp>()) {
        return {InstalledApp{app->path}};
    }
    return {History{}};
}

std::string NotificationDestination::userInfoValue() const {
    if (const auto* check = std::get_if<SecurityCheck>(&value)) {
        return std::string(securityCheckPrefix) + std::string(velmora::support::rawValue(check->kind));
    }
    if (const auto* app = std::get_if<InstalledApp>(&value)) {
        return std::string(installedAppPrefix) + app->recordID;
    }
    return std::string(historyText);
}

velmora::support::PlistValue::Dictionary NotificationDestination::userInfo() const {
    return {{std::string(userInfoKey), velmora::support::PlistValue(userInfoValue())}};
}

std::optional<NotificationDestination> NotificationDestination::fromUserInfo(
    const velmora::support::PlistValue::Dictionary& userInfo) {
    const auto found = userInfo.find(std::string(userInfoKey));
    if (found == userInfo.end()) {
        return std::nullopt;
    }
    const std::string* text = found->second.string();
    if (text == nullptr) {
        return std::nullopt;
    }
    if (*text == historyText) {
        return NotificationDestination{History{}};
    }
    // A security-check prefix with an unknown raw value yields nothing rather than falling through
    // to the other forms.
    if (text->starts_with(securityCheckPrefix)) {
        if (const auto kind = velmora::support::parseRawValue<SecurityCheckKind>(
                std::string_view(*text).substr(securityCheckPrefix.size()))) {
            return NotificationDestination{SecurityCheck{*kind}};
        }
        return std::nullopt;
    }
    // "installedApp:" alone fails the length test, while "installedApp:x" yields the record ID
    // "x".
    if (text->starts_with(installedAppPrefix) && text->size() > installedAppPrefix.size()) {
        return NotificationDestination{InstalledApp{text->substr(installedAppPrefix.size())}};
    }
    return std::nullopt;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::NotificationDestination>::operator()(
    const ostrakit::NotificationDestination& value) const {
    // Mixing in the variant index ties the hash to the alternative as well as to its text.
    return velmora::support::Hasher{}.add(value.value.index()).add(value.userInfoValue()).value();
}
