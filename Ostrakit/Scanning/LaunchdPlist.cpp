/*
 * Decodes a launchd job's property list into the few fields the launchd source needs, and lists
 * the three standard folders those lists are read from, each with its launchctl domain. Decoding
 * fails only without a text Label; every other key of the wrong type is treated as absent.
 */
#include "Ostrakit/Scanning/LaunchdPlist.hpp"

#include "Ostrakit/Records/ScriptInterpreter.hpp"

namespace ostrakit {

namespace {

using velmora::support::PlistValue;

// A single non-text element rejects the whole array, so ["/bin/sh", 1] counts as not given at all.
std::optional<std::vector<std::string>> stringArray(const PlistValue* value) {
    const PlistValue::Array* array = value == nullptr ? nullptr : value->array();
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    texts.reserve(array->size());
    for (const PlistValue& element : *array) {
        if (!element.isString()) {
            return std::nullopt;
        }
        texts.push_back(*element.string());
    }
    return texts;
}

// An array of texts as it is, one text as a list of one.
std::optional<std::vector<std::string>> textOrTexts(const PlistValue* value) {
    if (value != nullptr && value->isString()) {
        return std::vector<std::string>{*value->string()};
    }
    return stringArray(value);
}

}  // namespace

std::vector<LaunchdDirectory> LaunchdDirectory::standard(std::uint32_t uid, const std::string& home) {
    // Both LaunchAgents folders use the user's GUI domain, for example "gui/501"; only daemons use
    // "system".
    const std::string gui = "gui/" + std::to_string(uid);
    return {
        {home + "/Library/LaunchAgents", AutostartKind::launchAgent, AutostartDomain::user, gui},
        {"/Library/LaunchAgents", AutostartKind::launchAgent, AutostartDomain::system, gui},
        {"/Library/LaunchDaemons", AutostartKind::launchDaemon, AutostartDomain::system, "system"},
    };
}

std::optional<LaunchdPlist> LaunchdPlist::decode(const PlistValue& value) {
    const std::string* label = value.stringForKey("Label");
    if (!value.isDictionary() || label == nullptr) {
        return std::nullopt;
    }
    LaunchdPlist plist;
    plist.label = *label;
    if (const std::string* program = value.stringForKey("Program")) {
        plist.program = *program;
    }
    plist.programArguments = stringArray(value.get("ProgramArguments"));
    plist.disabled = value.booleanForKey("Disabled").value_or(false);
    // An absent or malformed value becomes an empty list here, unlike sessionTypes, which keeps
    // absent apart from empty.
    plist.associatedBundleIdentifiers = textOrTexts(value.get("AssociatedBundleIdentifiers")).value_or(
        std::vector<std::string>{});
    plist.sessionTypes = textOrTexts(value.get("LimitLoadToSessionType"));
    if (const PlistValue* environment = value.get("EnvironmentVariables")) {
        const PlistValue::Dictionary* variables = environment->dictionary();
        // A missing or non-dictionary value starts as false, so any EnvironmentVariables that is
        // not a dictionary counts as overriding PATH.
        bool textsOnly = variables != nullptr;
        if (variables != nullptr) {
            for (const auto& [name, setting] : *variables) {
                textsOnly = textsOnly && setting.isString();
            }
        }
        // {"PATH": "/x"} and {"A": 1} both give true; {"A": "b"} gives false.
        plist.overridesPath = !textsOnly || variables->contains("PATH");
    }
    return plist;
}

std::optional<std::string> LaunchdPlist::programPath() const {
    if (program) {
        // Program takes precedence even when ProgramArguments is also given.
        return program;
    }
    if (programArguments && !programArguments->empty()) {
        return programArguments->front();
    }
    return std::nullopt;
}

bool LaunchdPlist::launchesInterpreter() const {
    if (!programArguments || programArguments->size() < 2) {
        return false;
    }
    // For ProgramArguments ["/bin/sh", "-c", "run"] with no Program, "/bin/sh" is tested; with
    // Program set, Program is tested and the arguments only need to number two or more.
    return ScriptInterpreter::isInterpreter(program ? *program : programArguments->front());
}

}  // namespace ostrakit
