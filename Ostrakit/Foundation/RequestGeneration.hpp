#pragma once

#include <cstdint>
#include <functional>

namespace ostrakit {

// Numbers the requests of a model that loads asynchronously, so that a result arriving after a newer
// request, or after the outstanding ones were declared stale, is dropped instead of overwriting newer
// state. A plain value inside its owner, which checks the token and applies the result in one step.
struct RequestGeneration {
    struct Token {
        std::int64_t value = 0;
        friend bool operator==(const Token&, const Token&) = default;
    };

    std::int64_t current = 0;

    // A token for a new request; every earlier token is stale from now on.
    Token next() { return Token{++current}; }
    // Makes every token handed out so far stale without starting a request.
    void invalidate() { ++current; }
    bool isCurrent(Token token) const { return token.value == current; }
};

}  // namespace ostrakit

template <>
struct std::hash<ostrakit::RequestGeneration::Token> {
    std::size_t operator()(const ostrakit::RequestGeneration::Token& token) const {
        return std::hash<std::int64_t>{}(token.value);
    }
};
