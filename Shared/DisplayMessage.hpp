#pragma once

#include <chrono>
#include <exception>
#include <string>

namespace velmora::shared {

// The text shown, logged and sent to the app for an error. Every error class of ours carries its
// German description as what(), so that is the message; an error from elsewhere gives its plain
// what() as well. An exception that is no std::exception has no text of its own and gets a generic one.
std::string displayMessage(const std::exception& error);
std::string displayMessage(const std::exception_ptr& error);

// A duration in seconds, German style and always in the de_DE locale whatever the user's: decimal
// comma, no trailing zeros, at most three fraction digits, then " s" ("30 s", "2,5 s", "0,25 s").
std::string formattedSeconds(std::chrono::nanoseconds duration);

}  // namespace velmora::shared
