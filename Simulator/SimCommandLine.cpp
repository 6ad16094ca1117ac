/*
 * Implements the velmora-sim command line. run picks a subcommand by its first argument, and each
 * subcommand parses the rest with parse, then acts on a simulated Mac's folder. create builds a
 * fresh Mac from a preset and seed, install-app puts a build of Velmora into one, approve-helper
 * approves the helper's daemon and requests the app's activation, and consent stores how consent
 * prompts are answered. Mistakes in the call throw UsageError and end with the usage text and
 * exitUsage; other failures are std::exceptions that run reports with exitFailure.
 */
#include "Simulator/SimCommandLine.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>

#include "Platform/ActivationChannel.hpp"
#include "Platform/MacScreen.hpp"
#include "Platform/SimulatorState.hpp"
#include "Simulator/DaemonApproval.hpp"
#include "Simulator/MacPreset.hpp"
#include "Simulator/VelmoraInstaller.hpp"

namespace velmora::sim {

namespace fs = std::filesystem;

namespace {

// Also printed after every usage error, and on its own for --help or -h.
constexpr const char* usage =
    "Aufruf:\n"
    "  velmora-sim create <Ordner> [--preset demo|large|empty] [--seed N]\n"
    "  velmora-sim install-app <Wurzel> --from <Build-Ordner> [--version X] [--build N]\n"
    "  velmora-sim approve-helper <Wurzel>\n"
    "  velmora-sim consent <Wurzel> --answer allow|deny|unanswered\n";

// Not derived from std::exception, so run catches it separately and can add the usage text.
struct UsageError {
    std::string message;
};

// One positional argument and options of the form --name value, each at most once.
struct ParsedArguments {
    std::string positional;
    std::map<std::string, std::string> options;
};

ParsedArguments parse(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed) {
    ParsedArguments parsed;
    bool havePositional = false;
    // Index 0 is the subcommand name, so parsing starts at 1.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.starts_with("--")) {
            if (std::find(allowed.begin(), allowed.end(), argument) == allowed.end()) {
                throw UsageError{"Unbekannte Option: " + argument};
            }
            // The next argument is always taken as the value, even if it starts with --, so
            // "--seed --preset" sets the seed to "--preset".
            if (i + 1 >= arguments.size()) {
                throw UsageError{"Der Option " + argument + " fehlt ihr Wert"};
            }
            if (!parsed.options.emplace(argument, arguments[i + 1]).second) {
                throw UsageError{"Die Option " + argument + " ist mehrfach angegeben"};
            }
            ++i;
        } else if (!havePositional) {
            parsed.positional = argument;
            havePositional = true;
        } else {
            throw UsageError{"Überzähliges Argument: " + argument};
        }
    }
    // A positional that is given but empty, as from "", counts as missing.
    if (!havePositional || parsed.positional.empty()) {
        throw UsageError{"Der Ordner fehlt"};
    }
    return parsed;
}

std::uint64_t parseSeed(const std::string& text) {
    std::uint64_t value = 0;
    // from_chars for an unsigned type accepts only digits: "-1", "+5", " 7" and "12x" are refused,
    // as is any value above UINT64_MAX, which reports an out-of-range error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{"Ungültiger Startwert (eine ganze Zahl ab 0 erwartet): " + text};
    }
    return value;
}

int create(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = parse(arguments, {"--preset", "--seed"});
    MacPreset preset = MacPreset::demo;
    if (auto found = parsed.options.find("--preset"); found != parsed.options.end()) {
        const auto chosen = parseMacPreset(found->second);
        if (!chosen) {
            throw UsageError{"Unbekannte Vorlage: " + found->second + " (demo, large oder empty)"};
        }
        preset = *chosen;
    }
    std::uint64_t seed = MacPresets::defaultSeed;
    if (auto found = parsed.options.find("--seed"); found != parsed.options.end()) {
        seed = parseSeed(found->second);
    }
    const fs::path root = fs::absolute(parsed.positional);
    std::error_code error;
    // symlink_status does not follow a link, so a link at the target, even one to an empty folder,
    // is refused as not a folder. A target that does not exist passes both checks.
    const auto status = fs::symlink_status(root, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            err << "velmora-sim: Das Ziel ist kein Ordner: " << root.string() << "\n";
            return SimCommandLine::exitFailure;
        }
        // If emptiness cannot be determined, the folder is treated as not empty.
        if (!fs::is_empty(root, error) || error) {
            err << "velmora-sim: Der Zielordner ist nicht leer: " << root.string() << "\n";
            return SimCommandLine::exitFailure;
        }
    }
    MacBuilder::Options options;
    // Built with default options. Any exception from building or flushing that derives from
    // std::exception reaches run and gives exitFailure.
    MacBuilder builder(root, options);
    // The real uid that creates the Mac is the one that will run Velmora in it, as the console user.
    builder.mapRealUid(static_cast<std::uint32_t>(::getuid()), builder.userName());
    MacPresets::build(builder, preset, seed);
    builder.flush();
    out << "Simulierter Mac (" << macPresetName(preset) << ", Startwert " << seed << ") angelegt in "
        << root.string() << "\n";
    return 0;
}

int installApp(const std::vector<std::string>& arguments, std::ostream& out, std::ostream&) {
    const ParsedArguments parsed = parse(arguments, {"--from", "--version", "--build"});
    const auto from = parsed.options.find("--from");
    if (from == parsed.options.end()) {
        throw UsageError{"Der Build-Ordner fehlt (--from <Build-Ordner>)"};
    }
    VelmoraInstaller::Options options;
    // --from is required; version and build keep the installer's defaults unless given.
    options.buildDirectory = from->second;
    if (auto found = parsed.options.find("--version"); found != parsed.options.end()) {
        options.shortVersion = found->second;
    }
    if (auto found = parsed.options.find("--build"); found != parsed.options.end()) {
        options.buildVersion = found->second;
    }
    // Unlike approve-helper and consent, this does not check for a .simulator folder first.
    const fs::path root = fs::absolute(parsed.positional);
    VelmoraInstaller::install(root, options);
    // The printed path is composed here from the root, not reported by the installer.
    out << "Velmora installiert in " << (root / "Applications/Velmora.app").string() << "\n";
    return 0;
}

// The folder of a Mac the simulator made; throws for any other.
fs::path simulatedMac(const std::string& folder) {
    fs::path root = fs::absolute(folder);
    // This is a plain runtime_error rather than a UsageError, so run reports it without the usage
    // text and with exitFailure.
    if (!fs::is_directory(root / ".simulator")) {
        throw std::runtime_error("Kein simulierter Mac: " + root.string());
    }
    return root;
}

// What the user does in System Settings: allowing the helper that Velmora registered, or, before it
// did, allowing it in advance. Then the user comes back to the app, which the app learns as its
// activation.
int approveHelper(const std::vector<std::string>& arguments, std::ostream& out, std::ostream&) {
    // No options are allowed, so any --name is a usage error.
    const ParsedArguments parsed = parse(arguments, {});
    const fs::path root = simulatedMac(parsed.positional);
    const std::string label = VelmoraInstaller::helperIdentifier;
    switch (DaemonApproval::approveDaemon(root, label)) {
        case DaemonApproval::Approval::approved:
            out << "Helper " << label << " genehmigt\n";
            break;
        case DaemonApproval::Approval::alreadyApproved:
            out << "Helper " << label << " ist bereits genehmigt\n";
            break;
        case DaemonApproval::Approval::preApproved:
            out << "Helper " << label
                << " vorab genehmigt: er ist aktiv, sobald Velmora ihn installiert (Einrichtung › Helper › "
                   "„Installieren“)\n";
            break;
    }
    // Requested after every outcome of the approval, including when the helper was already
    // approved.
    platform::ActivationChannel::requestActivation(platform::SystemRoot(root));
    return 0;
}

// How the person at the Mac answers the system's consent prompts from now on (docs/simulated-mac.md).
int consent(const std::vector<std::string>& arguments, std::ostream& out, std::ostream&) {
    const ParsedArguments parsed = parse(arguments, {"--answer"});
    const auto given = parsed.options.find("--answer");
    if (given == parsed.options.end()) {
        throw UsageError{"Die Antwort fehlt (--answer allow|deny|unanswered)"};
    }
    const std::string& answer = given->second;
    // The answer is checked before the folder, so a bad answer is a usage error even for a folder
    // that is no simulated Mac.
    if (answer != "allow" && answer != "deny" && answer != "unanswered") {
        throw UsageError{"Unbekannte Antwort: " + answer + " (allow, deny oder unanswered)"};
    }
    const fs::path root = simulatedMac(parsed.positional);
    const platform::SystemRoot mac(root);
    try {
        platform::SimulatorState::update(mac, platform::MacScreen::consentFileName,
                                         [&](nlohmann::ordered_json& state) {
                                             // Any other stored value is replaced by an empty
                                             // object; in an existing object the other keys are
                                             // kept and only answer changes.
                                             if (!state.is_object()) {
                                                 state = nlohmann::ordered_json::object();
                                             }
                                             state["answer"] = answer;
                                         });
    } catch (const platform::SimulatorStateError& error) {
        // Rewrapped as std::runtime_error so that run's generic handler reports its message.
        throw std::runtime_error(error.what());
    }
    // "unanswered" is the only value left after the check above.
    const char* meaning = answer == "allow"  ? "„Erlauben“"
                          : answer == "deny" ? "„Nicht erlauben“"
                                             : "„Keine Antwort“";
    out << "Rückfragen des simulierten Macs werden ab jetzt mit " << meaning
        << " beantwortet; bereits gespeicherte Entscheidungen bleiben.\n";
    return 0;
}

}  // namespace

int SimCommandLine::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        // An empty argument list is a usage error, not a request for help.
        if (arguments.empty()) {
            throw UsageError{"Befehl fehlt"};
        }
        // Asking for the usage is no mistake: it goes to standard output, without a message before it.
        if (arguments[0] == "--help" || arguments[0] == "-h") {
            out << usage;
            return 0;
        }
        if (arguments[0] == "create") {
            return create(arguments, out, err);
        }
        if (arguments[0] == "install-app") {
            return installApp(arguments, out, err);
        }
        if (arguments[0] == "approve-helper") {
            return approveHelper(arguments, out, err);
        }
        if (arguments[0] == "consent") {
            return consent(arguments, out, err);
        }
        throw UsageError{"Unbekannter Befehl: " + arguments[0]};
    } catch (const UsageError& error) {
        err << "velmora-sim: " << error.message << "\n" << usage;
        return exitUsage;
    } catch (const std::exception& error) {
        err << "velmora-sim: " << error.what() << "\n";
        return exitFailure;
    }
}

}  // namespace velmora::sim
