/*
 * Grades the program that each ownerless autostart item starts: ad hoc and unsigned binaries,
 * scripts by what is known of their interpreter, and items that launch a system interpreter.
 * evaluate keeps the item order and drops items for which finding returns nothing. For scripts and
 * interpreter launches, impersonatesApple can raise the severity to medium and extend the text. It
 * does so when the item claims to be Apple's but its plist lies outside Apple's system and Xcode
 * paths.
 */
#include "Ostrakit/Monitoring/UnsignedProgramRule.hpp"

#include <string>
#include <utility>

#include "Shared/AppleIdentifier.hpp"
#include "Support/IsolatedText.hpp"

namespace ostrakit {

using Kind = SigningInfo::Kind;
using Severity = RiskFinding::Severity;

UnsignedProgramRule::UnsignedProgramRule(std::shared_ptr<const velmora::platform::SystemRoot> root)
    : apple_(std::move(root)) {}

std::vector<RiskFinding> UnsignedProgramRule::evaluate(const Snapshot& snapshot) const {
    std::vector<RiskFinding> findings;
    for (const AutostartItem& item : snapshot.autostartItems) {
        if (auto found = finding(item)) {
            findings.push_back(std::move(*found));
        }
    }
    return findings;
}

std::optional<RiskFinding> UnsignedProgramRule::finding(const AutostartItem& item) const {
    // Items with an owning app are left to UnsignedClientRule, which judges the owner's signing.
    if (item.owner) {
        return std::nullopt;
    }
    // An Apple program is skipped only when it launches no interpreter; a system interpreter
    // running a script is still reported below.
    if (!item.launchesInterpreter && apple_.isAppleComponent(item.programSigning, item.program)) {
        return std::nullopt;
    }
    Severity severity = Severity::low;
    std::string text;
    bool testImpersonation = true;
    // Without programSigning the kind is empty, matches neither case, and falls to the interpreter
    // test or to no finding.
    const std::optional<Kind> kind =
        item.programSigning ? std::optional<Kind>(item.programSigning->kind) : std::nullopt;
    // Ad hoc and plain unsigned binaries skip the impersonation test, so their severity stays as
    // set here.
    if (kind == Kind::adHoc) {
        text = "ist nur ad hoc signiert";
        testImpersonation = false;
    } else if (kind == Kind::unsigned_) {
        // An unsigned program with no script is a binary and is medium at once.
        if (!item.programScript) {
            severity = Severity::medium;
            text = "ist nicht signiert";
            testImpersonation = false;
        } else if (item.programScript->interpreter.empty()) {
            severity = Severity::medium;
            text = "ist ein Skript ohne Angabe des Interpreters";
        } else {
            // Verified and ad hoc interpreters stay low and unknown ones rise to medium; the ad
            // hoc and unknown texts add the isolated command line.
            switch (item.programScript->interpreterOrigin()) {
                case ProgramScript::InterpreterOrigin::verified:
                    text = "ist ein Skript (ohne Signatur)";
                    break;
                case ProgramScript::InterpreterOrigin::adHoc:
                    text = "ist ein Skript mit nur ad hoc signiertem Interpreter " +
                           velmora::support::isolatedText(item.programScript->commandLine());
                    break;
                case ProgramScript::InterpreterOrigin::unknown:
                    severity = Severity::medium;
                    text = "ist ein Skript mit unbekanntem Interpreter " +
                           velmora::support::isolatedText(item.programScript->commandLine());
                    break;
            }
        }
    } else if (item.launchesInterpreter) {
        text = "startet ein Skript über einen Systeminterpreter";
    } else {
        // A program of any other kind that launches no interpreter gives no finding.
        return std::nullopt;
    }
    // Example: an unsigned script with a verified interpreter, a label that isApple accepts and a
    // relative plist path reads "… ist ein Skript (ohne Signatur) und gibt sich als
    // Apple-Komponente aus" at medium.
    if (testImpersonation && impersonatesApple(item)) {
        text += " und gibt sich als Apple-Komponente aus";
        severity = Severity::medium;
    }
    return RiskFinding{RiskFinding::Rule::unsignedProgram, severity, item.id(),
                       "Programm von " + velmora::support::isolatedText(item.label) + " " + text};
}

bool UnsignedProgramRule::impersonatesApple(const AutostartItem& item) const {
    // Without a plist path there is nothing to test, so there is no impersonation.
    if (!item.plistPath) {
        return false;
    }
    // A label that AppleIdentifier::isApple accepts counts as a claim to be Apple's.
    const bool claimsApple = velmora::shared::AppleIdentifier::isApple(item.label) ||
                             (item.owner && apple_.isAppleComponent(item.owner->signing, item.owner->path));
    if (!claimsApple) {
        return false;
    }
    // A relative plist path cannot lie in a system location, so any claim made with one counts as
    // impersonation.
    if (!item.plistPath->starts_with('/')) {
        return true;
    }
    // If normalisation fails, the claim stands and this returns true.
    const auto normalized = apple_.normalizedPath(*item.plistPath);
    return !(normalized &&
             (AppleComponent::isSystemPath(*normalized) || AppleComponent::isXcodePath(*normalized)));
}

}  // namespace ostrakit
