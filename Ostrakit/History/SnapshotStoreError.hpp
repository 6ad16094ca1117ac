#pragma once

#include <stdexcept>
#include <string>

namespace ostrakit {

// The errors the history store raises itself. Each carries the display text of its cause as
// `underlying`, so it can be compared, logged and shown as it is; what() is the German text. Errors
// of the database itself are not wrapped in it.
class SnapshotStoreError : public std::runtime_error {
  public:
    enum class Kind { storeUnavailable, encodingFailed, decodingFailed };

    static SnapshotStoreError storeUnavailable(std::string path, std::string underlying);
    static SnapshotStoreError encodingFailed(std::string underlying);
    static SnapshotStoreError decodingFailed(std::string underlying);

    Kind kind() const noexcept { return kind_; }
    // Only for storeUnavailable; empty otherwise.
    const std::string& path() const noexcept { return path_; }
    const std::string& underlying() const noexcept { return underlying_; }

    friend bool operator==(const SnapshotStoreError& a, const SnapshotStoreError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.underlying_ == b.underlying_;
    }

  private:
    SnapshotStoreError(Kind kind, std::string path, std::string underlying, const std::string& text);

    Kind kind_;
    std::string path_;
    std::string underlying_;
};

}  // namespace ostrakit
