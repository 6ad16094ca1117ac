#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/History/ReceiptEntry.hpp"
#include "Support/Clock.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/Log.hpp"

namespace velmora::platform {
class SystemRoot;
}

namespace ostrakit {

// Why the receipts could not be read or kept.
//   unreadable(text): "Wiederherstellungsbelege nicht lesbar: " + text
//   unwritable(text): "Wiederherstellungsbeleg nicht gespeichert: " + text
class ReceiptStoreError : public std::runtime_error {
  public:
    enum class Kind { unreadable, unwritable };

    static ReceiptStoreError unreadable(std::string text);
    static ReceiptStoreError unwritable(std::string text);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    bool operator==(const ReceiptStoreError& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

  private:
    ReceiptStoreError(Kind kind, std::string text, std::string_view prefix)
        : std::runtime_error(std::string(prefix) + text), kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// The restore receipts of removed autostart items, in "Receipts.json" of the storage folder: a JSON
// array, one object per entry, written whole (temporary file, then rename) in the platform encoder's
// pretty, sorted form. The file is read once; the list is then kept and every change rewrites it. Each
// write first removes the temporary files that earlier writes, cut short, left beside the file.
//
// A file that cannot be read is never overwritten: reading operations and remove() report it; only
// add() moves it aside, as "<name>.unreadable-<yyyyMMddTHHmmssZ>-<8 hex>.<extension>", without ever
// replacing an earlier set-aside file, and starts a new list.
//
// Operations run strictly one after another (one mutex held for the whole of each, file access
// included). Paths are Mac paths inside the system root. Every operation but the constructor throws
// ReceiptStoreError.
class ReceiptStore {
  public:
    ReceiptStore(std::shared_ptr<const velmora::platform::SystemRoot> root, std::string url,
                 velmora::support::DateProvider now = velmora::support::systemDateProvider(),
                 std::function<velmora::support::UUID()> newIdentifier = &velmora::support::UUID::random);

    // The storage folder's "Receipts.json" of the root's console user.
    static std::string defaultLocation(const velmora::platform::SystemRoot& root);

    const std::string& url() const { return url_; }

    // Newest removal first; equal times keep their order in the file.
    std::vector<ReceiptEntry> allEntries();
    std::optional<ReceiptEntry> entry(const velmora::support::UUID& id);
    // A fresh identifier; appended to the list.
    ReceiptEntry add(const RemovalReceipt& receipt, std::string label, velmora::support::Date removedAt,
                     std::optional<velmora::support::UUID> eventID = std::nullopt);
    // Every entry with that identifier; the file is written also when there was none.
    void remove(const velmora::support::UUID& id);

    // The file's format. decode throws support::DecodingError for anything but a valid list.
    static std::string encode(const std::vector<ReceiptEntry>& entries);
    static std::vector<ReceiptEntry> decode(std::string_view bytes);

  private:
    std::vector<ReceiptEntry>& loadLocked();
    void mutateLocked(bool recoverUnreadable, const std::function<void(std::vector<ReceiptEntry>&)>& change);
    void setAsideUnreadableFileLocked(const std::string& reason);

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    std::string url_;
    velmora::support::DateProvider now_;
    std::function<velmora::support::UUID()> newIdentifier_;
    velmora::support::Logger logger_;
    std::mutex mutex_;
    std::optional<std::vector<ReceiptEntry>> entries_;
};

}  // namespace ostrakit

template <>
struct velmora::support::JsonCoding<ostrakit::RemovalReceipt> {
    static Json encode(const ostrakit::RemovalReceipt& value);
    static ostrakit::RemovalReceipt decode(const JsonDecoder& decoder);
};

template <>
struct velmora::support::JsonCoding<ostrakit::ReceiptEntry> {
    static Json encode(const ostrakit::ReceiptEntry& value);
    static ostrakit::ReceiptEntry decode(const JsonDecoder& decoder);
};
