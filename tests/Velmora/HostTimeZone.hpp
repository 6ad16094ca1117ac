#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace velmora::app::testing {

// Moves the host into another time zone, as a user does who travels or changes the setting, and back to
// where it was when it goes.
class HostTimeZone {
  public:
    HostTimeZone() {
        if (const char* saved = ::getenv("TZ")) {
            previous_ = saved;
        }
    }
    ~HostTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    HostTimeZone(const HostTimeZone&) = delete;
    HostTimeZone& operator=(const HostTimeZone&) = delete;

    void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

  private:
    std::optional<std::string> previous_;
};

}  // namespace velmora::app::testing
