#pragma once

#include <stdexcept>
#include <string>

namespace ostrakit {

// Why a call to the helper failed.
//   unavailable(reason): the helper cannot be reached, did not answer in time, or the client is in its
//                        cool-down; "Helper nicht erreichbar: " + reason.
//   rejected(text):      the helper answered with an error text, or with nothing where a value was due;
//                        the text itself.
// Equal by case and text.
class HelperClientError : public std::runtime_error {
  public:
    enum class Kind { unavailable, rejected };

    static HelperClientError unavailable(std::string reason);
    static HelperClientError rejected(std::string text);

    Kind kind() const { return kind_; }
    // The reason of `unavailable`, the text of `rejected`.
    const std::string& detail() const { return detail_; }

    bool operator==(const HelperClientError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_;
    }

  private:
    HelperClientError(Kind kind, std::string detail, const std::string& description)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

}  // namespace ostrakit
