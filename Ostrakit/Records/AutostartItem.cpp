/*
 * Identifies, compares, hashes and JSON-codes autostart items. id() sizes a string and fills it
 * through appendID, so both produce the same kind|domain|label text. hasChanged decides which
 * differences between a newer and an older item count, while the hash covers every field. Decoding
 * accepts the current format and the older one, which stored a Boolean programExists instead of
 * programPresence.
 */
#include "Ostrakit/Records/AutostartItem.hpp"

#include "Support/Hasher.hpp"

namespace ostrakit {

std::string AutostartItem::id() const {
    std::string identifier;
    // Reserves the three parts plus two separators, so appending does not reallocate; launchAgent,
    // user and a 10-character label need 11+4+10+2 = 27 characters.
    identifier.reserve(velmora::support::rawValue(kind).size() + velmora::support::rawValue(domain).size() +
                       label.size() + 2);
    appendID(identifier);
    return identifier;
}

void AutostartItem::appendID(std::string& text) const {
    text += velmora::support::rawValue(kind);
    text += '|';
    text += velmora::support::rawValue(domain);
    text += '|';
    text += label;
}

bool AutostartItem::hasChanged(const AutostartItem& older) const {
    if (isEnabled != older.isEnabled || program != older.program) {
        return true;
    }
    // A load state counts only when both sides know it: true against absent is no change, while
    // true against false is.
    return isLoaded && older.isLoaded && *isLoaded != *older.isLoaded;
}

}  // namespace ostrakit

std::size_t std::hash<ostrakit::AutostartItem>::operator()(const ostrakit::AutostartItem& value) const {
    // Follows operator== rather than hasChanged, so items that differ only in presence or signing
    // hash differently.
    return velmora::support::Hasher{}
        .add(value.kind)
        .add(value.domain)
        .add(value.label)
        .add(value.program)
        .add(value.programPresence)
        .add(value.isEnabled)
        .add(value.isLoaded)
        .add(value.plistPath)
        .add(value.owner)
        .add(value.source)
        .add(value.programSigning)
        .add(value.sessionTypes)
        .add(value.launchesInterpreter)
        .add(value.programScript)
        .value();
}

namespace velmora::support {

using ostrakit::AutostartItem;

Json JsonCoding<AutostartItem>::encode(const AutostartItem& value) {
    // Absent optionals write no key, so decoding sees them as absent again.
    JsonObjectEncoder out;
    out.encode("kind", value.kind)
        .encode("domain", value.domain)
        .encode("label", value.label)
        .encodeIfPresent("program", value.program)
        .encode("programPresence", value.programPresence)
        .encode("isEnabled", value.isEnabled)
        .encodeIfPresent("isLoaded", value.isLoaded)
        .encodeIfPresent("plistPath", value.plistPath)
        .encodeIfPresent("owner", value.owner)
        .encode("source", value.source)
        .encodeIfPresent("programSigning", value.programSigning)
        .encodeIfPresent("sessionTypes", value.sessionTypes)
        .encode("launchesInterpreter", value.launchesInterpreter)
        .encodeIfPresent("programScript", value.programScript);
    return std::move(out).finish();
}

AutostartItem JsonCoding<AutostartItem>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // launchesInterpreter reads as false when missing; programPresence starts as unknown and is
    // filled in below from one of two keys.
    AutostartItem item{
        .kind = object.decode<ostrakit::AutostartKind>("kind"),
        .domain = object.decode<ostrakit::AutostartDomain>("domain"),
        .label = object.decode<std::string>("label"),
        .program = object.decodeIfPresent<std::string>("program"),
        .programPresence = ostrakit::Presence::unknown,
        .isEnabled = object.decode<bool>("isEnabled"),
        .isLoaded = object.decodeIfPresent<bool>("isLoaded"),
        .plistPath = object.decodeIfPresent<std::string>("plistPath"),
        .owner = object.decodeIfPresent<ostrakit::AppIdentity>("owner"),
        .source = object.decode<ostrakit::SourceID>("source"),
        .programSigning = object.decodeIfPresent<ostrakit::SigningInfo>("programSigning"),
        .sessionTypes = object.decodeIfPresent<std::vector<std::string>>("sessionTypes"),
        .launchesInterpreter = object.decodeIfPresent<bool>("launchesInterpreter").value_or(false),
        .programScript = object.decodeIfPresent<ostrakit::ProgramScript>("programScript"),
    };
    // A stored programPresence wins, and programExists is then not read.
    if (const auto presence = object.decodeIfPresent<ostrakit::Presence>("programPresence")) {
        item.programPresence = *presence;
    } else {
        // Stored before presence had four states: only whether the program existed.
        const bool existed = object.decode<bool>("programExists");
        // Without a program the presence stays unknown, whatever programExists says; a program
        // with programExists false gives missing.
        if (item.program) {
            item.programPresence = existed ? ostrakit::Presence::present : ostrakit::Presence::missing;
        }
    }
    return item;
}

}  // namespace velmora::support
