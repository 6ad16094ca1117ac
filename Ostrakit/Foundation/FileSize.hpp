#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Support/Hasher.hpp"

namespace ostrakit {

// The space an item occupies on disk, or why it is not known. A partial sum is never reported as a
// size.
class FileSize {
  public:
    enum class Kind {
        // Allocated bytes.
        bytes,
        // The walk met an entry it could not read.
        unreadable,
        // Not determined: the item could not be examined, the walk was cancelled or ran past its
        // deadline, or the guard refused or gave up the walk.
        unknown,
    };

    static FileSize ofBytes(std::int64_t count) { return FileSize(Kind::bytes, count); }
    static FileSize unreadable() { return FileSize(Kind::unreadable, 0); }
    static FileSize unknown() { return FileSize(Kind::unknown, 0); }

    Kind kind() const { return kind_; }
    // The byte count of the bytes case only.
    std::optional<std::int64_t> bytes() const {
        return kind_ == Kind::bytes ? std::optional<std::int64_t>(bytes_) : std::nullopt;
    }

    friend bool operator==(const FileSize&, const FileSize&) = default;

  private:
    FileSize(Kind kind, std::int64_t bytes) : kind_(kind), bytes_(bytes) {}

    Kind kind_;
    std::int64_t bytes_;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::FileSize> {
    std::size_t operator()(const ostrakit::FileSize& value) const {
        return velmora::support::Hasher{}.add(static_cast<int>(value.kind())).add(value.bytes()).value();
    }
};
