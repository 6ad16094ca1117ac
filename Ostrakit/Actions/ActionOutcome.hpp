#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace ostrakit {

// How a finished action is reported.
//   done:              the action ran and a fresh scan confirmed it;
//   doneButUnverified: it ran, but no fresh scan confirmed it; the text says what to check, the link
//                      (a System Settings URL as text) opens the matching pane;
//   failed:            it did not run or failed; the error's text.
// Equal by case and payloads; an absent link differs from a present one.
struct ActionOutcome {
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct DoneButUnverified {
        std::string text;
        std::optional<std::string> settingsURL;
        friend bool operator==(const DoneButUnverified&, const DoneButUnverified&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Done, DoneButUnverified, Failed> value;

    static ActionOutcome done() { return {Done{}}; }
    static ActionOutcome doneButUnverified(std::string text, std::optional<std::string> settingsURL) {
        return {DoneButUnverified{std::move(text), std::move(settingsURL)}};
    }
    static ActionOutcome failed(std::string text) { return {Failed{std::move(text)}}; }

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::ActionOutcome> {
    std::size_t operator()(const ostrakit::ActionOutcome& value) const;
};
