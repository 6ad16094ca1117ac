#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "Ostrakit/Records/SigningInfo.hpp"

namespace ostrakit {

struct FileFingerprint;

// The answer of one signing inspection: completed with its record, or timed out (the time limit passed
// or the guard refused to start it).
class SigningInspection {
  public:
    static SigningInspection completed(SigningInfo info) { return SigningInspection(std::move(info)); }
    static SigningInspection timedOut() { return SigningInspection(std::nullopt); }

    bool isCompleted() const { return info_.has_value(); }
    // The record of a completed inspection; the unknown record for a timed-out one.
    SigningInfo signingInfo() const { return info_.value_or(SigningInfo::unknown); }

    friend bool operator==(const SigningInspection&, const SigningInspection&) = default;

  private:
    friend struct std::hash<SigningInspection>;
    explicit SigningInspection(std::optional<SigningInfo> info) : info_(std::move(info)) {}

    std::optional<SigningInfo> info_;
};

// Who signed the code at a path, and how far that can be trusted. Both calls block their caller for at
// most the inspector's time limit; callable from any thread.
class SigningInspecting {
  public:
    virtual ~SigningInspecting() = default;

    // The inspection with a time-out folded into the unknown record.
    SigningInfo signingInfo(std::string_view path) const { return inspect(path).signingInfo(); }
    virtual SigningInspection inspect(std::string_view path) const = 0;
    // The same for a caller that has just taken `fingerprint` = FileFingerprint::ofBundle of `path` as
    // given: an inspector that caches by fingerprint may use it rather than take it again.
    virtual SigningInspection inspectFingerprinted(std::string_view path, const FileFingerprint& fingerprint) const {
        (void)fingerprint;
        return inspect(path);
    }
    // The same again where taking that fingerprint also proved the path link-free (the `linkFree` of
    // FileFingerprint::ofBundle): an inspector that would resolve the path may take it as it is.
    virtual SigningInspection inspectLinkFree(std::string_view path, const FileFingerprint& fingerprint) const {
        return inspectFingerprinted(path, fingerprint);
    }
    // The same again where the caller has also just read the bundle's key files the way an inspection
    // looks at them first, with no link on the way: a Contents folder, a regular Info.plist naming a main
    // executable, a regular sealed-resources file, and that executable as a regular file in
    // Contents/MacOS. An inspector may then skip that look and go straight to the signature.
    virtual SigningInspection inspectReadBundle(std::string_view path,
                                                const FileFingerprint& fingerprint) const {
        return inspectLinkFree(path, fingerprint);
    }
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::SigningInspection> {
    std::size_t operator()(const ostrakit::SigningInspection& value) const {
        return value.info_ ? std::hash<ostrakit::SigningInfo>{}(*value.info_) : 0x5157;
    }
};
