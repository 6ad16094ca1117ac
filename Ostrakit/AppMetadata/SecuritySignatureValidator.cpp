/*
 * Runs the deep signing check of a path under a blocking-call guard with a time limit, and holds
 * the check itself. validate hands the guard a copy of the path and the shared checker, and
 * reports any result that is not completed as a logged timeout. checkValidity checks a lone file
 * directly. For a folder, it looks up the static code first, walks the bundle for special files,
 * settles inspectability from the walk or else from the disk, then runs the platform's validity
 * check. Platform statuses become valid, invalid or unverifiable verdicts.
 */
#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Platform/BundleWalk.hpp"
#include "Platform/CodeSigning.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/ContinuousClock.hpp"

namespace ostrakit {

using velmora::platform::BundleWalk;
using velmora::platform::CodeSigning;
using velmora::platform::CodeSigningCheckFlags;
using velmora::platform::CodeSigningStatus;
using velmora::platform::SignatureRecord;
using velmora::platform::StaticCode;
using velmora::platform::SystemRoot;
using velmora::platform::WalkedBundle;

SecuritySignatureValidator::SecuritySignatureValidator(std::shared_ptr<const SystemRoot> root)
    : SecuritySignatureValidator(root, defaultTimeout, BlockingCallGuard::sharedDeepValidationGuard()) {}

SecuritySignatureValidator::SecuritySignatureValidator(std::shared_ptr<const SystemRoot> root,
                                                       std::chrono::nanoseconds timeout,
                                                       std::shared_ptr<BlockingCallGuard> callGuard)
    : root_(std::move(root)), timeout_(timeout), callGuard_(std::move(callGuard)) {
    auto codeSigning = std::make_shared<const CodeSigning>(root_);
    auto clock = std::make_shared<const velmora::support::SystemContinuousClock>();
    // Owns what it uses: an abandoned check may outlive the validator.
    checker_ = std::make_shared<const Checker>([root = root_, codeSigning, clock](const std::string& path) {
        // The walk limits (50000 links, 120 s) are separate from the guard's timeout, which bounds
        // the whole check including the validity call.
        return checkValidity(*root, *codeSigning, path, specialFileSymlinkLimit, specialFileTimeLimit,
                             *clock);
    });
}

SecuritySignatureValidator::SecuritySignatureValidator(std::shared_ptr<const SystemRoot> root,
                                                       std::chrono::nanoseconds timeout,
                                                       std::shared_ptr<BlockingCallGuard> callGuard,
                                                       Checker checker)
    : root_(std::move(root)),
      timeout_(timeout),
      callGuard_(std::move(callGuard)),
      checker_(std::make_shared<const Checker>(std::move(checker))) {}

DeepSignatureValidation SecuritySignatureValidator::validate(std::string_view path) const {
    auto result =
        callGuard_->run(timeout_, [checker = checker_, path = std::string(path)] { return (*checker)(path); });
    // An empty result and a result that came back but is not completed, such as a walk that gave
    // up, both end here and are logged.
    if (result && result->isCompleted()) {
        return *result;
    }
    MetadataFiles::logger("signing").error("Tiefenprüfung von {} nicht prüfbar (Zeitüberschreitung)",
                                           MetadataFiles::displayPath(*root_, path));
    return DeepSignatureValidation::timedOut();
}

namespace {

constexpr std::uint32_t deepCheckFlags =
    CodeSigningCheckFlags::checkAllArchitectures | CodeSigningCheckFlags::noNetworkAccess;

// Success gives valid; a status that describedStatuses holds gives invalid carrying that status;
// any other status gives unverifiable.
DeepSignatureValidation completedWith(std::int32_t status) {
    if (status == CodeSigningStatus::success) {
        return DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
    }
    if (DeepSignatureVerdict::describedStatuses().contains(status)) {
        return DeepSignatureValidation::completed(DeepSignatureVerdict::invalid(status));
    }
    return DeepSignatureValidation::completed(DeepSignatureVerdict::unverifiable());
}

}  // namespace

DeepSignatureValidation SecuritySignatureValidator::checkValidity(
    const SystemRoot& root, const CodeSigning& codeSigning, const std::string& path, std::size_t symlinkLimit,
    std::chrono::nanoseconds timeLimit, const velmora::support::ContinuousClock& clock) {
    const auto unverifiable = DeepSignatureValidation::completed(DeepSignatureVerdict::unverifiable());
    // Fails for a regular file and for a missing path alike; both take the single-item branch.
    const auto folder = root.openFolder(path);
    if (!folder) {
        // A single file, or nothing: no folder to search for special files.
        std::optional<StaticCode> code;
        // The structure check comes first, so nothing is handed to createStaticCode unless it
        // passes.
        if (!MetadataFiles::isInspectableCode(root, path) ||
            codeSigning.createStaticCode(path, code) != CodeSigningStatus::success || !code) {
            return unverifiable;
        }
        return completedWith(codeSigning.checkValidity(*code, deepCheckFlags));
    }
    // The code is looked up before the walk (which reads nothing for it), so that the walk hashes the
    // bundle on its way only when the seal check will want it; the answers still come in the order in
    // which a special file counts before anything else.
    std::optional<StaticCode> code;
    // Counts as created only when the call succeeds and also yields a code.
    const bool created = codeSigning.createStaticCode(*folder, code) == CodeSigningStatus::success && code;
    const bool signedCode =
        created && code->record && code->record->status != SignatureRecord::Status::unsignedCode;
    // Besides a valid record, the code must sit at this very folder's path, so the walk's data
    // describes the same bundle the seal check reads.
    const bool sealChecked = signedCode && code->record->status == SignatureRecord::Status::valid &&
                             code->bundlePath == folder->macPath();
    WalkedBundle walked;
    // With a null record target the walk only looks for special files and keeps nothing.
    switch (BundleWalk(root, symlinkLimit, timeLimit, clock).run(*folder, sealChecked ? &walked : nullptr)) {
        case BundleWalk::Outcome::gaveUp:
            return DeepSignatureValidation::timedOut();
        case BundleWalk::Outcome::specialFile:
            return DeepSignatureValidation::completed(DeepSignatureVerdict::containsSpecialFiles());
        case BundleWalk::Outcome::clean:
            break;
    }
    // Unsigned or missing code is unverifiable whatever the structure checks would say.
    if (!signedCode) {
        return unverifiable;
    }
    std::optional<bool> inspectable;
    // The walk's answer can be absent, for example near the path limit or behind a link, and then
    // the look at the disk below decides.
    if (sealChecked) {
        inspectable = MetadataFiles::isInspectableCode(root, path, walked);
    }
    if (!inspectable) {
        inspectable = MetadataFiles::isInspectableCode(root, path);
    }
    // Always set here, since the disk look gives a plain bool.
    if (!*inspectable) {
        return unverifiable;
    }
    // With the walk's record, the seal check can use what the walk already gathered instead of
    // reading the bundle again.
    return completedWith(sealChecked ? codeSigning.checkValidity(*code, deepCheckFlags, walked)
                                     : codeSigning.checkValidity(*code, deepCheckFlags));
}

}  // namespace ostrakit
