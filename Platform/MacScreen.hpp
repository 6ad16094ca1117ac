#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// What a Mac shows on its own screen when an app asks the system for something (a consent prompt, a
// pane of System Settings, a Finder window), and the person who answers there, played by the simulated
// Mac:
// - the answer to every consent prompt is the Mac's setting in .simulator/consent.json
//   ({"answer": "allow" | "deny" | "unanswered"}; allow when missing or unreadable, as the person who just
//   confirmed a removal would answer), which `velmora-sim consent` sets;
// - every prompt is appended to .simulator/consent-prompts.jsonl;
// - each such moment is told in one German line at the default level, with the `velmora-sim` command that
//   plays the person's part where one is needed, since nothing opens on the host.
class MacScreen {
  public:
    enum class ConsentAnswer { allow, deny, unanswered };

    static constexpr std::string_view consentFileName = "consent.json";
    static constexpr std::string_view promptLogFileName = "consent-prompts.jsonl";

    static ConsentAnswer consentAnswer(const SystemRoot& root);
    // "allow", "deny", "unanswered": the words of the setting.
    static std::string_view word(ConsentAnswer answer);

    // Appends {"prompt", "client", "target"?, "answer"} to the prompt log.
    static void recordPrompt(const SystemRoot& root, std::string_view prompt, const std::string& client,
                             std::string_view target, ConsentAnswer answer);

    // One line at the default level, prefixed "Simulierter Mac: "; nothing on the root "/", which is
    // no simulated Mac.
    static void tell(const SystemRoot& root, const std::string& text);

    // The command line that plays the person's part: the velmora-sim beside the velmora-systool this
    // Mac's tool links lead to (where it exists), else the bare name, then the root and `arguments`.
    static std::string simulatorCommand(const SystemRoot& root, std::string_view command,
                                        std::string_view arguments = {});

    // The name the Mac shows for an app in its prompts: its registered bundle's name without ".app",
    // else the bundle identifier.
    static std::string appName(const SystemRoot& root, const std::string& bundleIdentifier);

    // The German place in System Settings a settings link names ("Datenschutz & Sicherheit ›
    // Festplattenvollzugriff"); the link itself for one not known here.
    static std::string settingsPlace(std::string_view url);
};

}  // namespace velmora::platform
