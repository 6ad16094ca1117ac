#include "Ostrakit/AppMetadata/SecuritySignatureValidator.hpp"

#include "Ostrakit/AppMetadata/MetadataFiles.hpp"
#include "Ostrakit/Foundation/BlockingCallGuard.hpp"
#include "Ostrakit/Foundation/BundleLayout.hpp"
#include "Platform/CodeSigning.hpp"
#include "Platform/SystemRoot.hpp"
#include "Support/ContinuousClock.hpp"

namespace ostrakit {

using velmora::platform::CodeSigning;
using velmora::platform::CodeSigningCheckFlags;
using velmora::platform::CodeSigningStatus;
using velmora::platform::SystemRoot;

SecuritySignatureValidator::SecuritySignatureValidator(std::shared_ptr<const SystemRoot> root)
    : SecuritySignatureValidator(root, defaultTimeout, BlockingCallGuard::sharedDeepValidationGuard()) {}

SecuritySignatureValidator::SecuritySignatureValidator(std::shared_ptr<const SystemRoot> root,
                                                       std::chrono::nanoseconds timeout,
                                                       std::shared_ptr<BlockingCallGuard> callGuard)
    : root_(std::move(root)), timeout_(timeout), callGuard_(std::move(callGuard)) {
    auto codeSigning = std::make_shared<const CodeSigning>(root_);
    auto clock = std::make_shared<const velmora::support::SystemContinuousClock>();
    // Owns what it uses: an abandoned check may outlive the validator.
    checker_ = [root = root_, codeSigning, clock](const std::string& path) {
        return checkValidity(*root, *codeSigning, path, specialFileSymlinkLimit, specialFileTimeLimit,
                             *clock);
    };
}

SecuritySignatureValidator::SecuritySignatureValidator(std::shared_ptr<const SystemRoot> root,
                                                       std::chrono::nanoseconds timeout,
                                                       std::shared_ptr<BlockingCallGuard> callGuard,
                                                       Checker checker)
    : root_(std::move(root)),
      timeout_(timeout),
      callGuard_(std::move(callGuard)),
      checker_(std::move(checker)) {}

DeepSignatureValidation SecuritySignatureValidator::validate(std::string_view path) const {
    auto result =
        callGuard_->run(timeout_, [checker = checker_, path = std::string(path)] { return checker(path); });
    if (result && result->isCompleted()) {
        return *result;
    }
    MetadataFiles::logger("signing").error("Tiefenprüfung von {} nicht prüfbar (Zeitüberschreitung)",
                                           MetadataFiles::displayPath(*root_, path));
    return DeepSignatureValidation::timedOut();
}

DeepSignatureValidation SecuritySignatureValidator::checkValidity(
    const SystemRoot& root, const CodeSigning& codeSigning, const std::string& path, std::size_t symlinkLimit,
    std::chrono::nanoseconds timeLimit, const velmora::support::ContinuousClock& clock) {
    const auto special = BundleLayout::scanForSpecialFiles(root, path, symlinkLimit, timeLimit, clock);
    if (!special) {
        return DeepSignatureValidation::timedOut();
    }
    if (*special) {
        return DeepSignatureValidation::completed(DeepSignatureVerdict::containsSpecialFiles());
    }
    const auto unverifiable = DeepSignatureValidation::completed(DeepSignatureVerdict::unverifiable());
    if (!MetadataFiles::isInspectableCode(root, path)) {
        return unverifiable;
    }
    std::optional<velmora::platform::StaticCode> code;
    if (codeSigning.createStaticCode(path, code) != CodeSigningStatus::success || !code) {
        return unverifiable;
    }
    const std::int32_t result = codeSigning.checkValidity(
        *code, CodeSigningCheckFlags::checkAllArchitectures | CodeSigningCheckFlags::noNetworkAccess);
    if (result == CodeSigningStatus::success) {
        return DeepSignatureValidation::completed(DeepSignatureVerdict::valid());
    }
    if (DeepSignatureVerdict::describedStatuses().contains(result)) {
        return DeepSignatureValidation::completed(DeepSignatureVerdict::invalid(result));
    }
    return unverifiable;
}

}  // namespace ostrakit
