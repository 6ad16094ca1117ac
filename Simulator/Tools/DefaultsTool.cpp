/*
 * Plays `defaults read` and `defaults write` for domains given as absolute paths. domainFile adds
 * ".plist", call.systemRoot maps the Mac path to a host file, and PlistValue reads that file up to
 * maxPreferencesBytes and reports its format. A write stores the updated dictionary back in that
 * same format, or in binary for a new file. parseValue turns typed write arguments into plist
 * values, and describe prints a value for read.
 */
#include "Simulator/Tools/DefaultsTool.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "Simulator/SystemTool.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::sim {

namespace {

using support::PlistFormat;
using support::PlistValue;

constexpr std::size_t maxPreferencesBytes = 16 * 1024 * 1024;

std::string lowered(std::string text) {
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<PlistValue> parseValue(const std::string& type, const std::string& text) {
    // Example: "-bool YES" lowers to "yes" and gives true; "-bool maybe" gives nullopt.
    if (type == "-bool" || type == "-boolean") {
        const std::string value = lowered(text);
        if (value == "true" || value == "yes" || value == "1") {
            return PlistValue(true);
        }
        if (value == "false" || value == "no" || value == "0") {
            return PlistValue(false);
        }
        return std::nullopt;
    }
    if (type == "-int" || type == "-integer") {
        long long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // Rejects "12a" (end short of the text), "+5" and " 5" (from_chars takes no plus sign or
        // space), and out-of-range numbers.
        if (error != std::errc{} || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return PlistValue(static_cast<std::int64_t>(number));
    }
    if (type == "-float") {
        try {
            std::size_t used = 0;
            const double number = std::stod(text, &used);
            // stod skips leading spaces, but used must reach the end, so "1.5x" fails; its
            // invalid_argument and out_of_range are caught below.
            return used == text.size() ? std::optional(PlistValue(number)) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (type == "-string") {
        return PlistValue(text);
    }
    return std::nullopt;
}

// A domain given as a path names the file with ".plist" added.
std::optional<std::string> domainFile(const std::string& domain) {
    if (domain.empty() || domain.front() != '/') {
        return std::nullopt;
    }
    // Example: "/Library/Preferences/x" becomes "/Library/Preferences/x.plist"; a name like
    // "com.example.app" has no leading slash and is refused.
    return domain.ends_with(".plist") ? domain : domain + ".plist";
}

std::string describe(const PlistValue& value) {
    if (const auto flag = value.boolean()) {
        return *flag ? "1" : "0";
    }
    if (const auto number = value.integer()) {
        return std::to_string(*number);
    }
    if (const auto number = value.real()) {
        return std::to_string(*number);
    }
    if (const std::string* text = value.string()) {
        return *text;
    }
    return "(" + std::string(support::kindName(value.kind())) + ")";
}

}  // namespace

int DefaultsTool::run(const ToolCall& call) {
    const auto& args = call.arguments;
    if (args.size() < 2 || (args[0] != "write" && args[0] != "read")) {
        call.err
            << "Command line interface to a user's defaults.\nSyntax:\n\n'defaults' [-currentHost | -host "
               "<hostname>] followed by one of the following:\n\n  read <domain> [<key>]\n  write <domain> "
               "<key> "
               "<value>\n";
        return SystemTool::exitUsage;
    }
    const auto file = domainFile(args[1]);
    if (!file) {
        call.err << "defaults: nur Domänen, die als Pfad angegeben sind, werden nachgebildet: " << args[1]
                 << "\n";
        return 1;
    }
    const auto host = call.systemRoot->resolve(*file);
    if (!host) {
        call.err << "defaults: ungültiger Pfad " << *file << "\n";
        return 1;
    }

    std::error_code error;
    const bool exists = std::filesystem::exists(*host, error);
    PlistValue plist;
    // Passed to readFromFile so that an existing file's format is kept on write; a new file stays
    // binary.
    PlistFormat format = PlistFormat::binary;
    if (exists) {
        try {
            plist = PlistValue::readFromFile(*host, maxPreferencesBytes, &format);
        } catch (const std::exception&) {
            call.err << "Could not read domain " << args[1] << "; it is not a property list\n";
            return 1;
        }
    }

    if (args[0] == "read") {
        // Without a key the whole plist is described, which for a dictionary prints only its kind
        // name.
        const PlistValue* value = args.size() >= 3 ? plist.get(args[2]) : &plist;
        // A missing file, an unknown key or a fourth argument all give the same does-not-exist
        // message with exit 1.
        if (!exists || value == nullptr || args.size() > 3) {
            call.err << "\nThe domain/default pair of (" << args[1] << ", "
                     << (args.size() >= 3 ? args[2] : "") << ") does not exist\n";
            return 1;
        }
        call.out << describe(*value) << "\n";
        return 0;
    }

    std::optional<PlistValue> value;
    // Four arguments store args[3] as a string ("write /p key hello"); five parse a typed value
    // ("write /p key -int 3"); any other count leaves value empty.
    if (args.size() == 4) {
        value = PlistValue(args[3]);
    } else if (args.size() == 5) {
        value = parseValue(args[3], args[4]);
    }
    // The same message covers an unparsable value and a plist whose root is not a dictionary.
    if (!value || !plist.isDictionary()) {
        call.err << "Rep argument is not a dictionary\nDefaults have not been changed.\n";
        return 1;
    }
    (*plist.dictionary())[args[2]] = *value;
    std::filesystem::create_directories(host->parent_path(), error);
    plist.writeToFile(*host, format);
    return 0;
}

}  // namespace velmora::sim
