#pragma once

#include <cstdint>

namespace velmora::sim {

class MacBuilder;

// What the demo Mac shows of the launchd, background-task and security scans beyond its apps: an
// agent label in both agent folders loaded from one of them, a program that is itself an env script,
// the background-task database of three users (with an item of a removed app, duplicates and records
// the scan skips), and a security posture with every weak spot (FileVault still encrypting, a custom
// SIP configuration, Gatekeeper off, stale XProtect data, MDM enrolment). Drawn from the seed only.
struct DemoScanCases {
    static void add(MacBuilder& builder, std::uint64_t seed);
};

}  // namespace velmora::sim
