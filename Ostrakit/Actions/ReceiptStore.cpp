/*
 * Keeps the restore receipts in one JSON file and serves them from a list that is loaded once into
 * entries_. Every public operation takes the mutex and goes through loadLocked, which reads the
 * file on first use and treats a missing file as an empty list. add and remove then go through
 * mutateLocked, which applies the change in memory and rewrites the whole file. Only add lets an
 * unreadable file be moved aside by setAsideUnreadableFileLocked so that a new list can start. The
 * JsonCoding specialisations at the end fix the keys of each object.
 */
#include "Ostrakit/Actions/ReceiptStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "Ostrakit/Foundation/Ostrakit.hpp"
#include "Ostrakit/Foundation/StorageLocation.hpp"
#include "Platform/MacPathText.hpp"
#include "Platform/SystemRoot.hpp"
#include "Shared/DisplayMessage.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"
#include "Support/SystemErrorText.hpp"

namespace ostrakit {

namespace fs = std::filesystem;
using velmora::support::Date;
using velmora::support::FileAccessError;
using velmora::support::Json;
using velmora::support::UUID;

namespace {

// Far beyond any list of receipts a user collects; a larger file is not ours.
constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;
// Set-aside names carry a fresh random part; a clash with an earlier one means trying another.
constexpr int setAsideAttempts = 3;

// "20250102T101112Z": the basic ISO 8601 form of a UTC time without fractions.
std::string utcStamp(Date date) {
    // A NaN or infinite time is stamped as the Unix epoch. floor stops times before 1970 from
    // rounding toward zero, so -0.5 seconds falls in the last second of 1969.
    const double unix = date.unixTime();
    std::time_t seconds = std::isfinite(unix) ? static_cast<std::time_t>(std::floor(unix)) : 0;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A path with no slash, or with only the leading one, gives the root: "/Receipts.json" and
    // "Receipts.json" both give "/", and "/a/b.json" gives "/a".
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

UUID decodeUUID(const velmora::support::JsonDecoder& decoder) {
    const std::string text = decoder.decodeString();
    if (const auto uuid = UUID::parse(text)) {
        return *uuid;
    }
    // A string that does not parse as a UUID is reported as corrupt data, with the offending text
    // quoted.
    decoder.throwDataCorrupted("Ungültige UUID \"" + text + "\".");
}

}  // namespace

ReceiptStoreError ReceiptStoreError::unreadable(std::string text) {
    return ReceiptStoreError(Kind::unreadable, std::move(text), "Wiederherstellungsbelege nicht lesbar: ");
}

ReceiptStoreError ReceiptStoreError::unwritable(std::string text) {
    return ReceiptStoreError(Kind::unwritable, std::move(text),
                             "Wiederherstellungsbeleg nicht gespeichert: ");
}

ReceiptStore::ReceiptStore(std::shared_ptr<const velmora::platform::SystemRoot> root, std::string url,
                           velmora::support::DateProvider now, std::function<UUID()> newIdentifier)
    : root_(std::move(root)),
      url_(std::move(url)),
      now_(std::move(now)),
      newIdentifier_(std::move(newIdentifier)),
      logger_(Ostrakit::subsystem(), "receipts") {}

std::string ReceiptStore::defaultLocation(const velmora::platform::SystemRoot& root) {
    return StorageLocation::defaultLocation(root).receiptsFile();
}

std::string ReceiptStore::encode(const std::vector<ReceiptEntry>& entries) {
    return velmora::support::toSortedPrettyJsonText(velmora::support::encodeJson(entries));
}

std::vector<ReceiptEntry> ReceiptStore::decode(std::string_view bytes) {
    return velmora::support::decodeJson<std::vector<ReceiptEntry>>(velmora::support::parseJsonText(bytes));
}

// Loads at most once. After the first success, including the empty list for a missing file, later
// calls return the cached list without reading. A failure leaves entries_ unset, so the next call
// tries the file again.
std::vector<ReceiptEntry>& ReceiptStore::loadLocked() {
    if (entries_) {
        return *entries_;
    }
    const auto host = root_->resolve(url_);
    if (!host) {
        throw ReceiptStoreError::unreadable("Pfad nicht auflösbar: " + url_);
    }
    std::string bytes;
    try {
        bytes = velmora::support::readFile(*host, maxFileBytes);
    } catch (const FileAccessError& error) {
        // Only a missing file counts as an empty list; every other access failure is reported as
        // unreadable.
        if (error.kind() != FileAccessError::Kind::notFound) {
            throw ReceiptStoreError::unreadable(
                velmora::platform::withMacPaths(*root_, velmora::shared::displayMessage(error)));
        }
        return entries_.emplace();
    }
    try {
        // Any decoding failure becomes unreadable and leaves entries_ unset, so nothing that
        // merely reads ever replaces the file.
        return entries_.emplace(decode(bytes));
    } catch (const std::exception& error) {
        throw ReceiptStoreError::unreadable(velmora::shared::displayMessage(error));
    }
}

// Sorts a copy, so the cached list keeps file order and add's appends stay at its end; stable_sort
// keeps entries with equal removedAt in that order.
std::vector<ReceiptEntry> ReceiptStore::allEntries() {
    std::lock_guard lock(mutex_);
    std::vector<ReceiptEntry> entries = loadLocked();
    std::ranges::stable_sort(
        entries, [](const ReceiptEntry& a, const ReceiptEntry& b) { return a.removedAt > b.removedAt; });
    return entries;
}

std::optional<ReceiptEntry> ReceiptStore::entry(const UUID& id) {
    std::lock_guard lock(mutex_);
    const auto& entries = loadLocked();
    // Returns the first entry with the identifier, while remove deletes every one of them.
    const auto found = std::ranges::find(entries, id, &ReceiptEntry::id);
    return found == entries.end() ? std::nullopt : std::optional<ReceiptEntry>(*found);
}

ReceiptEntry ReceiptStore::add(const RemovalReceipt& receipt, std::string label, Date removedAt,
                               std::optional<UUID> eventID) {
    std::lock_guard lock(mutex_);
    // The identifier is drawn under the mutex. If the write fails, the entry stays in the list but
    // the caller gets the exception instead of the entry.
    const ReceiptEntry entry{newIdentifier_(), receipt, std::move(label), removedAt, eventID};
    mutateLocked(true, [&](std::vector<ReceiptEntry>& entries) { entries.push_back(entry); });
    return entry;
}

void ReceiptStore::remove(const UUID& id) {
    std::lock_guard lock(mutex_);
    // Passing false means an unreadable file is reported and left alone. The list is loaded even
    // when no entry matches, because the file is rewritten either way.
    mutateLocked(false, [&](std::vector<ReceiptEntry>& entries) {
        std::erase_if(entries, [&](const ReceiptEntry& entry) { return entry.id == id; });
    });
}

void ReceiptStore::mutateLocked(bool recoverUnreadable,
                                const std::function<void(std::vector<ReceiptEntry>&)>& change) {
    // Only a list that has not yet been loaded triggers a read. After a failed write the list is
    // not reloaded, so its unsaved changes survive.
    if (!entries_) {
        try {
            loadLocked();
        } catch (const ReceiptStoreError& error) {
            if (!recoverUnreadable) {
                throw;
            }
            // If moving the file aside fails, that unwritable error propagates and entries_ stays
            // unset, so no new file takes the unreadable one's place.
            setAsideUnreadableFileLocked(error.text());
            entries_.emplace();
        }
    }
    // The change stays in the list also when the write fails; the next successful one writes it.
    change(*entries_);

    // The file and its folder are resolved separately inside the root, so for
    // "/Users/a/Receipts.json" the path "/Users/a" must resolve too.
    const auto host = root_->resolve(url_);
    const auto folder = root_->resolve(parentOf(url_));
    if (!host || !folder) {
        throw ReceiptStoreError::unwritable("Pfad nicht auflösbar: " + url_);
    }
    std::error_code error;
    // An existing folder is not an error here.
    fs::create_directories(*folder, error);
    if (error) {
        throw ReceiptStoreError::unwritable("Ordner " + parentOf(url_) + " nicht anlegbar: " +
                                            velmora::support::systemErrorDescription(error.value()));
    }
    // A write killed midway leaves its temporary file behind, and nothing else ever looks at it. The
    // one app instance holds the storage folder and writes this file only under the mutex, so any such
    // file found now is stale.
    velmora::support::removeStaleTemporaries(*host);
    std::string bytes;
    try {
        // encode is inside the try as well, so an encoding exception also comes out as unwritable.
        bytes = encode(*entries_);
        velmora::support::writeFileAtomically(*host, bytes);
    } catch (const std::exception& failure) {
        throw ReceiptStoreError::unwritable(
            velmora::platform::withMacPaths(*root_, velmora::shared::displayMessage(failure)));
    }
}

void ReceiptStore::setAsideUnreadableFileLocked(const std::string& reason) {
    const std::string failedPrefix = "Unlesbare Belegdatei ließ sich nicht beiseitelegen: ";
    const auto host = root_->resolve(url_);
    if (!host) {
        throw ReceiptStoreError::unwritable(failedPrefix + "Pfad nicht auflösbar: " + url_);
    }
    const fs::path file(*host);
    // The folder is opened once, and both names in the rename are relative to it, so the file
    // stays in the same directory under its new name.
    velmora::support::FileDescriptor folder(
        ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        throw ReceiptStoreError::unwritable(failedPrefix + velmora::support::systemErrorDescription(errno));
    }
    const std::string name = file.filename().string();
    // The name keeps its extension after the marker; a name without one ends in the dot.
    const std::string base = file.stem().string() + ".unreadable-" + utcStamp(now_()) + "-";
    int error = EEXIST;
    std::string target;
    // Only EEXIST leads to another try with a fresh random part. Any other error, or clashes on
    // all three attempts, ends the loop and throws.
    for (int attempt = 0; attempt < setAsideAttempts && error == EEXIST; ++attempt) {
        // "Receipts.json" becomes "Receipts.unreadable-<stamp>-<8 characters>.json"; the substr(1)
        // drops the extension's own dot, since the dot is already added before it.
        target = base + newIdentifier_().uuidString().substr(0, 8) + "." +
                 file.extension().string().substr(file.extension().empty() ? 0 : 1);
        error = velmora::support::renameNoReplace(folder.get(), name, folder.get(), target);
    }
    if (error != 0) {
        throw ReceiptStoreError::unwritable(failedPrefix + velmora::support::systemErrorDescription(error));
    }
    ::fsync(folder.get());
    logger_.error("Unlesbare Belegdatei beiseitegelegt ({}): {}", reason, parentOf(url_) + "/" + target);
}

}  // namespace ostrakit

using velmora::support::Json;
using velmora::support::JsonDecoder;
using velmora::support::JsonObjectEncoder;

// The order of keys here does not shape the file, since encode writes them sorted.
Json velmora::support::JsonCoding<ostrakit::RemovalReceipt>::encode(const ostrakit::RemovalReceipt& value) {
    return JsonObjectEncoder()
        .encode("backupPath", value.backupPath)
        .encode("isPrivileged", value.isPrivileged)
        .encode("label", value.label)
        .encode("wasEnabled", value.wasEnabled)
        .encode("wasLoaded", value.wasLoaded)
        .finish();
}

ostrakit::RemovalReceipt velmora::support::JsonCoding<ostrakit::RemovalReceipt>::decode(
    const JsonDecoder& decoder) {
    const auto object = decoder.object();
    return ostrakit::RemovalReceipt{
        .label = object.decode<std::string>("label"),
        .backupPath = object.decode<std::string>("backupPath"),
        .isPrivileged = object.decode<bool>("isPrivileged"),
        .wasEnabled = object.decode<bool>("wasEnabled"),
        .wasLoaded = object.decode<bool>("wasLoaded"),
    };
}

Json velmora::support::JsonCoding<ostrakit::ReceiptEntry>::encode(const ostrakit::ReceiptEntry& value) {
    JsonObjectEncoder encoder;
    // An absent eventID leaves the key out entirely; decode reads the key only when hasValue
    // reports it.
    if (value.eventID) {
        encoder.encode("eventID", value.eventID->uuidString());
    }
    return encoder.encode("id", value.id.uuidString())
        .encode("label", value.label)
        .encode("receipt", value.receipt)
        .encode("removedAt", value.removedAt)
        .finish();
}

ostrakit::ReceiptEntry velmora::support::JsonCoding<ostrakit::ReceiptEntry>::decode(
    const JsonDecoder& decoder) {
    const auto object = decoder.object();
    std::optional<velmora::support::UUID> eventID;
    if (object.hasValue("eventID")) {
        eventID = ostrakit::decodeUUID(object.value("eventID"));
    }
    return ostrakit::ReceiptEntry{
        .id = ostrakit::decodeUUID(object.value("id")),
        .receipt = object.decode<ostrakit::RemovalReceipt>("receipt"),
        .label = object.decode<std::string>("label"),
        .removedAt = object.decode<velmora::support::Date>("removedAt"),
        .eventID = eventID,
    };
}
