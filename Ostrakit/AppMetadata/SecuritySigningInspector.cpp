/*
 * Classifies who signed the code at a path, running the blocking platform classification on a
 * guard's thread under a time limit. Each constructor sets up two readers, and inspect and
 * inspectReadBundle each hand one to run. run turns the guard's answer into a completed
 * inspection, or on time-out records the shown path in this thread's innermost
 * DeferredTimeoutLines or logs it at once. Both readers create the static code and pass its status
 * to classified, which checks basic validity, then the ad-hoc flag, then the requirements in a
 * fixed order.
 */
#include "Ostrakit/AppMetadata/SecuritySigningInspector.hpp"

#include <utility>

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/CodeSigning.hpp"
#include "Platform/SystemRoot.hpp"

namespace ostrakit {

using velmora::platform::CodeRequirement;
using velmora::platform::CodeSigning;
using velmora::platform::CodeSigningCheckFlags;
using velmora::platform::CodeSigningStatus;
using velmora::platform::SystemRoot;

namespace {

// The flags of every validity check in this file, with or without a requirement: no network
// access, and neither the executable nor the resources are validated.
constexpr std::uint32_t basicCheckFlags = CodeSigningCheckFlags::noNetworkAccess |
                                          CodeSigningCheckFlags::doNotValidateExecutable |
                                          CodeSigningCheckFlags::doNotValidateResources;

// The requirement texts are constants: each is compiled once for the process, not for every check.
// One the evaluator cannot compile is absent and satisfies nothing.
struct Requirements {
    std::optional<CodeRequirement> apple = compile(SecuritySigningInspector::appleRequirement);
    std::optional<CodeRequirement> appStore = compile(SecuritySigningInspector::appStoreRequirement);
    std::optional<CodeRequirement> developerID = compile(SecuritySigningInspector::developerIDRequirement);
    std::optional<CodeRequirement> development = compile(SecuritySigningInspector::developmentRequirement);
    std::optional<CodeRequirement> notarized = compile(SecuritySigningInspector::notarizedRequirement);

    // Only a CodeRequirementError is turned into an absent requirement; any other exception from
    // parse leaves compile.
    static std::optional<CodeRequirement> compile(const char* text) {
        try {
            return CodeRequirement::parse(text);
        } catch (const velmora::platform::CodeRequirementError&) {
            return std::nullopt;
        }
    }

    // A function-local static, so the five texts are compiled on the first classification that
    // reaches the requirements, and the language makes that first initialisation happen once even
    // with several threads.
    static const Requirements& instance() {
        static const Requirements requirements;
        return requirements;
    }
};

bool satisfies(const CodeSigning& codeSigning, const velmora::platform::StaticCode& code,
               const std::optional<CodeRequirement>& requirement) {
    // An absent requirement answers false without any check; otherwise the basic check runs again
    // with the requirement, and only success counts.
    return requirement &&
           codeSigning.checkValidity(code, basicCheckFlags, &*requirement) == CodeSigningStatus::success;
}

// Who signed valid code, from its record and the requirements; unknown where the code was not created.
SigningInfo classified(const CodeSigning& codeSigning, std::int32_t created,
                       const std::optional<velmora::platform::StaticCode>& code);

// The deferral in force on this thread, if any.
thread_local SecuritySigningInspector::DeferredTimeoutLines* deferredLines = nullptr;

}  // namespace

// The process-wide signing guard is created with a limit of four hanging calls.
SecuritySigningInspector::SecuritySigningInspector(std::shared_ptr<const SystemRoot> root)
    : SecuritySigningInspector(root, defaultTimeout, BlockingCallGuard::sharedSigningGuard()) {}

SecuritySigningInspector::SecuritySigningInspector(std::shared_ptr<const SystemRoot> root,
                                                   std::chrono::nanoseconds timeout,
                                                   std::shared_ptr<BlockingCallGuard> callGuard)
    : root_(std::move(root)), timeout_(timeout), callGuard_(std::move(callGuard)) {
    // One CodeSigning shared by both readers, each holding its own share together with the root.
    auto codeSigning = std::make_shared<const CodeSigning>(root_);
    // The reader owns what it uses: an abandoned read may outlive the inspector.
    reader_ = [root = root_, codeSigning](const std::string& path) {
        return readSigningInfo(*root, *codeSigning, path);
    };
    readBundleReader_ = [root = root_, codeSigning](const std::string& path) {
        return readSigningInfoOfReadBundle(*root, *codeSigning, path);
    };
}

// Both readers are the given one, so inspectReadBundle also runs it, and no CodeSigning is
// created.
SecuritySigningInspector::SecuritySigningInspector(std::shared_ptr<const SystemRoot> root,
                                                   std::chrono::nanoseconds timeout,
                                                   std::shared_ptr<BlockingCallGuard> callGuard,
                                                   Reader reader)
    : root_(std::move(root)),
      timeout_(timeout),
      callGuard_(std::move(callGuard)),
      reader_(std::move(reader)),
      readBundleReader_(reader_) {}

SigningInspection SecuritySigningInspector::inspect(std::string_view path) const {
    return run(reader_, path);
}

// The fingerprint is not used; the key files are trusted through readSigningInfoOfReadBundle's own
// check.
SigningInspection SecuritySigningInspector::inspectReadBundle(std::string_view path,
                                                              const FileFingerprint&) const {
    return run(readBundleReader_, path);
}

SigningInspection SecuritySigningInspector::run(const Reader& reader, std::string_view path) const {
    // Reader and path are copied into the call, because an abandoned call keeps running after this
    // method has returned and the caller's view may be gone.
    auto result = callGuard_->run(timeout_, [reader, path = std::string(path)] { return reader(path); });
    // An empty result is a time-out, whether the limit passed or the guard refused to start the
    // call.
    if (result) {
        return SigningInspection::completed(std::move(*result));
    }
    std::string shown = MetadataFiles::displayPath(*root_, path);
    // With a deferral on this thread, the line goes to the innermost one instead of the log.
    if (deferredLines != nullptr) {
        deferredLines->shownPaths_.push_back(std::move(shown));
    } else {
        DeferredTimeoutLines::write({shown});
    }
    return SigningInspection::timedOut();
}

// Deferrals nest: each remembers the one it hides and becomes the innermost, so they must end in
// reverse order of creation on one thread.
SecuritySigningInspector::DeferredTimeoutLines::DeferredTimeoutLines() : outer_(deferredLines) {
    deferredLines = this;
}

// The outer deferral is restored first, and the lines still kept are written to the log rather
// than passed outward.
SecuritySigningInspector::DeferredTimeoutLines::~DeferredTimeoutLines() {
    deferredLines = outer_;
    write(shownPaths_);
}

std::vector<std::string> SecuritySigningInspector::DeferredTimeoutLines::take() {
    // Leaves the list empty, so lines taken here are not written again when the deferral ends.
    return std::exchange(shownPaths_, {});
}

void SecuritySigningInspector::DeferredTimeoutLines::write(const std::vector<std::string>& shownPaths) {
    for (const std::string& shown : shownPaths) {
        MetadataFiles::logger("signing").error("Signatur von {} nicht prüfbar (Zeitüberschreitung)", shown);
    }
}

SigningInfo SecuritySigningInspector::readSigningInfo(const SystemRoot& root, const CodeSigning& codeSigning,
                                                      const std::string& path) {
    // A bundle is opened once for both the look at its key files and the code's creation.
    const auto folder = root.openFolder(path, false);
    // Code that fails the look at its key files is unknown without any static code being created.
    if (!MetadataFiles::isInspectableCode(root, path, folder)) {
        return SigningInfo::unknown;
    }
    std::optional<velmora::platform::StaticCode> code;
    // With no opened folder, the code is created from the path instead.
    const std::int32_t created =
        folder ? codeSigning.createStaticCode(*folder, code) : codeSigning.createStaticCode(path, code);
    return classified(codeSigning, created, code);
}

SigningInfo SecuritySigningInspector::readSigningInfoOfReadBundle(const SystemRoot& root,
                                                                  const CodeSigning& codeSigning,
                                                                  const std::string& path) {
    // Any answer other than true falls back to the full read, which makes the look at the key
    // files itself.
    if (MetadataFiles::isInspectableReadBundle(root, path) != true) {
        return readSigningInfo(root, codeSigning, path);
    }
    std::optional<velmora::platform::StaticCode> code;
    // Goes straight to the bundle's code without opening a folder.
    const std::int32_t created = codeSigning.createStaticCodeOfBundle(path, code);
    return classified(codeSigning, created, code);
}

namespace {

SigningInfo classified(const CodeSigning& codeSigning, std::int32_t created,
                       const std::optional<velmora::platform::StaticCode>& code) {
    // Both a failed creation and a successful one that yielded no code are unknown.
    if (created != CodeSigningStatus::success || !code) {
        return SigningInfo::unknown;
    }
    const std::int32_t validity = codeSigning.checkValidity(*code, basicCheckFlags);
    // Unsigned code is its own kind, with no team, developer or notarisation.
    if (validity == CodeSigningStatus::unsignedCode) {
        return SigningInfo{SigningInfo::Kind::unsigned_, std::nullopt, false, std::nullopt};
    }
    // Any other failure of the basic check, such as a broken signature, is unknown.
    if (validity != CodeSigningStatus::success) {
        return SigningInfo::unknown;
    }
    // Valid code has its record: the signing information would be a copy of its flags, team and chain,
    // read here in place.
    const velmora::platform::SignatureRecord& record = *code->record;
    // Ad-hoc code is answered before any requirement is evaluated.
    if ((velmora::platform::CodeSignatureFlags::of(record) & velmora::platform::CodeSignatureFlags::adhoc) != 0) {
        return SigningInfo{SigningInfo::Kind::adHoc, std::nullopt, false, std::nullopt};
    }
    const Requirements& requirements = Requirements::instance();
    SigningInfo info;
    // The team is kept for every kind below, including unknown.
    info.teamID = record.teamIdentifier;
    // Evaluated only for Developer ID and development signatures; without certificates there is no
    // name.
    const auto developerName = [&]() -> std::optional<std::string> {
        if (record.certificates.empty()) {
            return std::nullopt;
        }
        return SigningInfo::developerNameFromSummary(record.certificates.front().summary, info.teamID);
    };
    // The first requirement satisfied decides the kind, so each one is tried only when every
    // earlier one failed. Apple and App Store signatures count as notarized without evaluating the
    // notarisation requirement.
    if (satisfies(codeSigning, *code, requirements.apple)) {
        info.kind = SigningInfo::Kind::apple;
        info.isNotarized = true;
    } else if (satisfies(codeSigning, *code, requirements.appStore)) {
        info.kind = SigningInfo::Kind::appStore;
        info.isNotarized = true;
    } else if (satisfies(codeSigning, *code, requirements.developerID)) {
        info.kind = SigningInfo::Kind::developerID;
        // Only Developer ID code has notarisation checked apart from its kind.
        info.isNotarized = satisfies(codeSigning, *code, requirements.notarized);
        info.developerName = developerName();
    } else if (satisfies(codeSigning, *code, requirements.development)) {
        info.kind = SigningInfo::Kind::development;
        info.developerName = developerName();
    } else {
        // Valid code matching no requirement is unknown in kind, yet keeps its team and has its
        // notarisation checked.
        info.kind = SigningInfo::Kind::unknown;
        info.isNotarized = satisfies(codeSigning, *code, requirements.notarized);
    }
    return info;
}

}  // namespace

}  // namespace ostrakit
