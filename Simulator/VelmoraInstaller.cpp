#include "Simulator/VelmoraInstaller.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "Simulator/MacBuilder.hpp"
#include "Support/Sha256.hpp"
#include "Support/SystemErrorText.hpp"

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

// Only the first bytes are read: a program built with debug information is hundreds of megabytes.
bool isElfProgram(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) ==
                                               "\x7F"
                                               "ELF";
}

// Writes `source` to `target` without its debug information, which the build keeps for its own
// debugger: in the bundle it would be most of the app's size, and the app lists itself among the apps.
void writeWithoutDebugInformation(const fs::path& source, const fs::path& target) {
    const std::string tool = "objcopy";
    std::vector<std::string> arguments{tool, "--strip-debug", source.string(), target.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, tool.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        throw SimulatorError(
            tool + " ließ sich nicht starten (Paket binutils): " + support::systemErrorDescription(spawned));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw SimulatorError(tool + " für " + source.string() +
                                 " ging verloren: " + support::systemErrorDescription(errno));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::error_code ignored;
        fs::remove(target, ignored);
        throw SimulatorError(
            source.string() + " ließ sich nicht ohne Debug-Informationen kopieren (" + tool + " endete mit " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")");
    }
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

// Replaces the target by rename, so a binary that is running from there keeps its old inode instead
// of the copy failing with "text file busy". A program is installed as a release would ship it,
// without debug information; anything else is copied as it is.
void copyExecutable(const fs::path& source, const fs::path& target) {
    const fs::path temporary = target.string() + ".new";
    if (isElfProgram(source)) {
        fs::create_directories(temporary.parent_path());
        writeWithoutDebugInformation(source, temporary);
    } else {
        writeHostFile(temporary, readHostFile(source), true);
    }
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
    // The records name what the bundle holds, which is not what the build holds.
    builder.addSignatureForContent(readHostFile(builder.hostPath(contents + "/MacOS/Velmora")), appSignature);
    builder.addSignatureForContent(
        readHostFile(builder.hostPath(contents + "/MacOS/VelmoraHelper")),
        signatures::developerID(helperIdentifier, teamIdentifier(), organization, true));
    builder.addSignature(contents + "/MacOS/VelmoraHelper",
                         signatures::developerID(helperIdentifier, teamIdentifier(), organization, true));
    // Signing seals what the bundle holds now, the copied programs included.
    builder.sealBundle(bundlePath);
}

}  // namespace velmora::sim
