#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/SystemRoot.hpp"

namespace velmora::platform {

// statfs(2) of a Mac path, as far as the Mac's mount flags go.
//
// On the host, statfs's read-only flag is taken as it is, and a volume counts as local unless its file
// system is a network one (NFS, SMB/CIFS, AFS, Coda, NCP). Laid over that comes the simulated Mac's
// volume table, .simulator/volumes.json: the entry with the longest mount point that contains the path
// decides both flags (docs/simulated-mac.md), so tests can place network and read-only volumes
// without mounting anything.
struct VolumeStatistics {
    static constexpr std::uint32_t readOnlyFlag = 0x1;  // MNT_RDONLY
    static constexpr std::uint32_t localFlag = 0x1000;  // MNT_LOCAL

    // Absent when the statistics cannot be read (the path does not resolve or statfs fails). Links
    // on the way and at the end are followed, as statfs does.
    static std::optional<std::uint32_t> mountFlags(const SystemRoot& root, std::string_view macPath);
};

}  // namespace velmora::platform
