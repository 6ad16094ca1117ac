#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ostrakit::testing {

// Takes away this thread's right to read past file modes, which root otherwise has: permissions are
// then checked as for anyone, so a mode-000 folder really cannot be read. Capabilities belong to one
// thread, and threads it starts inherit them; the rest of the test program keeps its own.
inline bool dropFileModeOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace ostrakit::testing
