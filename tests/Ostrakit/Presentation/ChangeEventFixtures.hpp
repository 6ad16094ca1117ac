/*
 * Builds change events and small records for presentation tests, setting only the fields a case
 * names. The subjectOf overloads wrap each of the four record types in its ChangeSubject, so
 * added, removed, modified and modifiedWithoutBefore accept any of them. Every event gets the same
 * fixed date, 1000. grantOf, itemOf, checkOf and appOf fill minimal records. with copies a record,
 * applies a callable to the copy and returns it, so a test can vary one field of a base record.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Ostrakit/History/ChangeEvent.hpp"
#include "Ostrakit/Records/AutostartItem.hpp"
#include "Ostrakit/Records/InstalledApp.hpp"
#include "Ostrakit/Records/PermissionGrant.hpp"
#include "Ostrakit/Records/SecurityCheck.hpp"

// Change events about small records: only what a case names is set.
namespace ostrakit::testing {

inline ChangeSubject subjectOf(PermissionGrant record) {
    return ChangeSubject::grant(std::move(record));
}
inline ChangeSubject subjectOf(AutostartItem record) {
    return ChangeSubject::autostartItem(std::move(record));
}
inline ChangeSubject subjectOf(SecurityCheck record) {
    return ChangeSubject::securityCheck(std::move(record));
}
inline ChangeSubject subjectOf(InstalledApp record) {
    return ChangeSubject::installedApp(std::move(record));
}

// added has no before subject and carries the record as its after.
template <class R>
ChangeEvent added(R record) {
    return ChangeEvent(ChangeEvent::Kind::added, std::nullopt, subjectOf(std::move(record)),
                       velmora::support::Date{1000});
}
// removed is the mirror case: the record is the before and the after is empty.
template <class R>
ChangeEvent removed(R record) {
    return ChangeEvent(ChangeEvent::Kind::removed, subjectOf(std::move(record)), std::nullopt,
                       velmora::support::Date{1000});
}
template <class B, class A>
ChangeEvent modified(B before, A after) {
    return ChangeEvent(ChangeEvent::Kind::modified, subjectOf(std::move(before)), subjectOf(std::move(after)),
                       velmora::support::Date{1000});
}
// A modification that came without the record before it.
template <class A>
ChangeEvent modifiedWithoutBefore(A after) {
    return ChangeEvent(ChangeEvent::Kind::modified, std::nullopt, subjectOf(std::move(after)),
                       velmora::support::Date{1000});
}

inline PermissionGrant grantOf(std::string appName, std::string service,
                               AuthValue value = AuthValue::Allowed{},
                               std::optional<std::string> target = std::nullopt) {
    PermissionGrant grant;
    grant.service = std::move(service);
    // The client ID is derived from the app name, so grantOf("Tafel", ...) gives
    // "de.example.Tafel". It must be built before appName is moved into the identity on the next
    // line.
    grant.clientID = "de.example." + appName;
    // The identity reuses the client ID as its bundle identifier, has no path, and is marked
    // present with unknown signing.
    grant.client = AppIdentity{grant.clientID, std::nullopt, std::move(appName), SigningInfo::unknown,
                               Presence::present};
    grant.authValue = value;
    grant.target = std::move(target);
    return grant;
}

inline AutostartItem itemOf(std::string label, AutostartKind kind = AutostartKind::launchAgent,
                            std::optional<std::string> ownerName = std::nullopt) {
    AutostartItem item;
    item.kind = kind;
    item.label = std::move(label);
    // Items start enabled and carry the launchd source. An owner identity holding only a name is
    // added just when ownerName is given.
    item.isEnabled = true;
    item.source = SourceID::launchd();
    if (ownerName) {
        item.owner =
            AppIdentity{std::nullopt, std::nullopt, *ownerName, SigningInfo::unknown, Presence::present};
    }
    return item;
}

inline SecurityCheck checkOf(SecurityCheckKind kind, SecurityState state,
                             std::optional<SecurityFacts> facts = std::nullopt,
                             std::optional<SecurityState> lastKnown = std::nullopt) {
    // The fourth SecurityCheck argument is always passed empty here, and lastKnown is absent
    // unless a case supplies it.
    return SecurityCheck(kind, state, std::move(facts), std::nullopt, lastKnown);
}

inline InstalledApp appOf(std::string name, std::optional<std::string> shortVersion = std::nullopt,
                          std::optional<std::string> buildVersion = std::nullopt) {
    InstalledApp app;
    // The path is built from name before name is moved, so appOf("Tafel") yields
    // "/Applications/Tafel.app".
    app.path = "/Applications/" + name + ".app";
    app.name = std::move(name);
    app.shortVersion = std::move(shortVersion);
    app.buildVersion = std::move(buildVersion);
    return app;
}

// with takes the record by value, so the caller's original stays unchanged. change must take its
// parameter by reference for its edits to reach the returned copy.
template <class R, class F>
R with(R record, F change) {
    change(record);
    return record;
}

}  // namespace ostrakit::testing
