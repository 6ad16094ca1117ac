#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "Ostrakit/History/ChangeSubject.hpp"
#include "Support/Date.hpp"
#include "Support/JsonCoding.hpp"
#include "Support/RawValueEnum.hpp"

namespace ostrakit {

// One difference between two successive snapshots. Immutable once made; at least one of before and
// after is always present (the constructor stops the program otherwise, and decoding reports a
// stored event without either as corrupt data instead of building one).
class ChangeEvent {
  public:
    enum class Kind { added, removed, modified };

    ChangeEvent(Kind kind, std::optional<ChangeSubject> before, std::optional<ChangeSubject> after,
                velmora::support::Date detectedAt);

    Kind kind() const { return kind_; }
    const std::optional<ChangeSubject>& before() const { return before_; }
    const std::optional<ChangeSubject>& after() const { return after_; }
    velmora::support::Date detectedAt() const { return detectedAt_; }

    // after when present, else before.
    const ChangeSubject& subject() const { return after_ ? *after_ : *before_; }

    friend bool operator==(const ChangeEvent&, const ChangeEvent&) = default;

  private:
    Kind kind_;
    std::optional<ChangeSubject> before_;
    std::optional<ChangeSubject> after_;
    velmora::support::Date detectedAt_;
};

// The text of the one decoding error that belongs to the event itself.
inline constexpr std::string_view changeEventWithoutSubjectDescription = "ChangeEvent braucht before oder after";

}  // namespace ostrakit

template <>
struct velmora::support::RawValueTraits<ostrakit::ChangeEvent::Kind> {
    static constexpr std::string_view typeName = "ChangeEvent.Kind";
    static constexpr std::array cases{
        std::pair{ostrakit::ChangeEvent::Kind::added, std::string_view{"added"}},
        std::pair{ostrakit::ChangeEvent::Kind::removed, std::string_view{"removed"}},
        std::pair{ostrakit::ChangeEvent::Kind::modified, std::string_view{"modified"}},
    };
};

template <>
struct std::hash<ostrakit::ChangeEvent> {
    std::size_t operator()(const ostrakit::ChangeEvent& value) const;
};

// {"kind", "before"?, "after"?, "detectedAt"} in this order; an absent subject writes no key. Reading
// takes a null subject as absent and checks that one subject is there before it reads anything else.
template <>
struct velmora::support::JsonCoding<ostrakit::ChangeEvent> {
    static Json encode(const ostrakit::ChangeEvent& value);
    static ostrakit::ChangeEvent decode(const JsonDecoder& decoder);
};
