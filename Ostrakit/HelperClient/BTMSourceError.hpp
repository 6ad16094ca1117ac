#pragma once

#include <stdexcept>
#include <string>

namespace ostrakit {

// Why the background-task items could not be read.
//   dumpFailed(text):  "Hintergrund-Items nicht lesbar: " + text
//   helperUnavailable: "Hintergrund-Items nicht lesbar: Helper nicht erreichbar"
//   unparseableDump:   "Hintergrund-Items nicht lesbar: unerwartetes Ausgabeformat von sfltool dumpbtm"
// Equal by case and text.
class BTMSourceError : public std::runtime_error {
  public:
    enum class Kind { dumpFailed, helperUnavailable, unparseableDump };

    static BTMSourceError dumpFailed(std::string text);
    static BTMSourceError helperUnavailable();
    static BTMSourceError unparseableDump();

    Kind kind() const { return kind_; }
    // The text of dumpFailed; empty otherwise.
    const std::string& text() const { return text_; }

    bool operator==(const BTMSourceError& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

  private:
    BTMSourceError(Kind kind, std::string text, const std::string& description)
        : std::runtime_error(description), kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace ostrakit
