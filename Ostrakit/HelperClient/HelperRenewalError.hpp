#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace ostrakit {

// The helper could not be registered again after an update. Its text names the underlying error's
// message and asks the user to install the helper by hand.
class HelperRenewalError : public std::runtime_error {
  public:
    explicit HelperRenewalError(std::exception_ptr underlying);

    const std::exception_ptr& underlying() const { return underlying_; }

  private:
    std::exception_ptr underlying_;
};

}  // namespace ostrakit
