#include "Simulator/VelmoraInstaller.hpp"

#include <unistd.h>

#include "Simulator/MacBuilder.hpp"
#include "Support/Sha256.hpp"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "1.0.0"
#endif
#ifndef VELMORA_BUILD_NUMBER
#define VELMORA_BUILD_NUMBER "1"
#endif
#ifndef VELMORA_TEAM_IDENTIFIER
#define VELMORA_TEAM_IDENTIFIER "QV7L2M9R4D"
#endif

namespace velmora::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* organization = "Quenlid";

// Replaces the target by rename, so a binary that is running from there keeps its old inode instead
// of the copy failing with "text file busy".
void copyExecutable(const fs::path& source, const fs::path& target) {
    const std::string bytes = readHostFile(source);
    const fs::path temporary = target.string() + ".new";
    writeHostFile(temporary, bytes, true);
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        throw SimulatorError("Programm " + target.string() +
                             " konnte nicht ersetzt werden: " + error.message());
    }
}

}  // namespace

std::string VelmoraInstaller::defaultShortVersion() {
    return VELMORA_VERSION;
}
std::string VelmoraInstaller::defaultBuildVersion() {
    return VELMORA_BUILD_NUMBER;
}
std::string VelmoraInstaller::teamIdentifier() {
    return VELMORA_TEAM_IDENTIFIER;
}

void VelmoraInstaller::install(const fs::path& root, const Options& options) {
    const fs::path app = options.buildDirectory / "Velmora" / "velmora";
    const fs::path helper = options.buildDirectory / "Helper" / "velmora-helper";
    std::error_code error;
    for (const fs::path& binary : {app, helper}) {
        if (!fs::is_regular_file(binary, error)) {
            throw SimulatorError("Im Build-Ordner fehlt " + binary.string());
        }
    }
    MacBuilder builder = MacBuilder::open(root);
    const std::string contents = std::string(bundlePath) + "/Contents";

    MacBuilder::AppBundle bundle;
    bundle.path = bundlePath;
    bundle.bundleIdentifier = appIdentifier;
    bundle.name = "Velmora";
    bundle.executableName = "Velmora";
    bundle.shortVersion = options.shortVersion.empty() ? defaultShortVersion() : options.shortVersion;
    bundle.buildVersion = options.buildVersion.empty() ? defaultBuildVersion() : options.buildVersion;
    bundle.extraInfo["LSMinimumSystemVersion"] = "14.0";
    bundle.extraInfo["LSUIElement"] = false;
    bundle.withoutExecutable = true;
    const SignatureRecord appSignature =
        signatures::developerID(appIdentifier, teamIdentifier(), organization, true);
    bundle.signature = appSignature;
    builder.addApp(bundle);

    MacBuilder::Batch batch(builder);
    copyExecutable(app, builder.hostPath(contents + "/MacOS/Velmora"));
    copyExecutable(helper, builder.hostPath(contents + "/MacOS/VelmoraHelper"));

    PlistValue daemon;
    PlistValue::Dictionary& keys = *daemon.dictionary();
    keys["Label"] = helperIdentifier;
    keys["BundleProgram"] = "Contents/MacOS/VelmoraHelper";
    keys["MachServices"] = PlistValue(PlistValue::Dictionary{{helperIdentifier, true}});
    keys["AssociatedBundleIdentifiers"] = PlistValue(PlistValue::Array{appIdentifier});
    builder.addFile(contents + "/Library/LaunchDaemons/de.quenlid.Velmora.Helper.plist",
                    daemon.serialize(PlistFormat::xml));

    // Records of earlier installs name binaries that are gone; drop them so the registry stays exact.
    const SignatureRegistry earlier = builder.signatures();
    for (const auto& [hash, record] : earlier.byHash) {
        if (record.identifier == appIdentifier || record.identifier == helperIdentifier) {
            builder.removeSignatureForHash(hash);
        }
    }
    builder.addSignatureForContent(readHostFile(app), appSignature);
    builder.addSignatureForContent(
        readHostFile(helper),
        signatures::developerID(helperIdentifier, teamIdentifier(), organization, true));
    builder.addSignature(contents + "/MacOS/VelmoraHelper",
                         signatures::developerID(helperIdentifier, teamIdentifier(), organization, true));
    // Signing seals what the bundle holds now, the copied programs included.
    builder.sealBundle(bundlePath);
}

}  // namespace velmora::sim
