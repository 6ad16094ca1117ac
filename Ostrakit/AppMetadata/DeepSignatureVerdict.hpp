#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrakit {

// Whether an application on disk is still exactly what was signed.
class DeepSignatureVerdict {
  public:
    enum class Kind {
        // The platform rejected the signature with one of the described statuses.
        invalid,
        valid,
        // The check could not be made or gave a status without a description.
        unverifiable,
        // The bundle holds a FIFO, socket or device; the platform was not asked.
        containsSpecialFiles,
    };

    static DeepSignatureVerdict invalid(std::int32_t status) {
        return DeepSignatureVerdict(Kind::invalid, status);
    }
    static DeepSignatureVerdict valid() { return DeepSignatureVerdict(Kind::valid, 0); }
    static DeepSignatureVerdict unverifiable() { return DeepSignatureVerdict(Kind::unverifiable, 0); }
    static DeepSignatureVerdict containsSpecialFiles() {
        return DeepSignatureVerdict(Kind::containsSpecialFiles, 0);
    }

    Kind kind() const { return kind_; }
    // The status of an invalid verdict.
    std::optional<std::int32_t> status() const {
        return kind_ == Kind::invalid ? std::optional<std::int32_t>(status_) : std::nullopt;
    }
    bool isInvalid() const { return kind_ == Kind::invalid; }

    // For an invalid verdict: the German description of its status ("unbekannter Fehler" when there is
    // none), " (Fehler ", the signed status, ")". Absent for every other verdict.
    std::optional<std::string> reason() const;

    // Status → German description, for the thirteen statuses the platform's deep check reports.
    static const std::map<std::int32_t, std::string>& reasons();
    static const std::set<std::int32_t>& describedStatuses();

    friend bool operator==(const DeepSignatureVerdict&, const DeepSignatureVerdict&) = default;

  private:
    DeepSignatureVerdict(Kind kind, std::int32_t status) : kind_(kind), status_(status) {}

    Kind kind_;
    std::int32_t status_;
};

// One deep check: completed with its verdict, or timed out (the time limit or the special-file scan's
// limits passed, or the guard refused to start it).
class DeepSignatureValidation {
  public:
    static DeepSignatureValidation completed(DeepSignatureVerdict verdict) {
        return DeepSignatureValidation(verdict);
    }
    static DeepSignatureValidation timedOut() { return DeepSignatureValidation(std::nullopt); }

    bool isCompleted() const { return verdict_.has_value(); }
    // unverifiable for a time-out.
    DeepSignatureVerdict verdict() const { return verdict_.value_or(DeepSignatureVerdict::unverifiable()); }

    friend bool operator==(const DeepSignatureValidation&, const DeepSignatureValidation&) = default;

  private:
    explicit DeepSignatureValidation(std::optional<DeepSignatureVerdict> verdict) : verdict_(verdict) {}

    std::optional<DeepSignatureVerdict> verdict_;
};

// One deep check of the code at a path; blocks its caller.
class SignatureValidating {
  public:
    virtual ~SignatureValidating() = default;

    DeepSignatureVerdict verdict(std::string_view path) const { return validate(path).verdict(); }
    virtual DeepSignatureValidation validate(std::string_view path) const = 0;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::DeepSignatureVerdict> {
    std::size_t operator()(const ostrakit::DeepSignatureVerdict& value) const {
        return std::hash<int>{}(static_cast<int>(value.kind()) * 131071 + value.status().value_or(0));
    }
};
