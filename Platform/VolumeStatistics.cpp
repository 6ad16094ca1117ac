/*
 * Works out the read-only and local mount flags of a Mac path from statfs on its host file, then
 * lets the simulated Mac's volumes.json override both. A file system type listed in
 * networkFileSystems turns local off. The table entry whose mount point contains the canonical
 * path and is longest wins. The result is the two flag bits, or nothing when statfs cannot run.
 */
#include "Platform/VolumeStatistics.hpp"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <array>

#include "Platform/SimulatorState.hpp"

namespace velmora::platform {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::array<unsigned long, 7> networkFileSystems{
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x564C,      // NCP
};

bool contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") {
        return true;
    }
    // The prefix must end at a component boundary: "/Volumes/A" contains "/Volumes/A" and
    // "/Volumes/A/x" but not "/Volumes/AB".
    return path == mountPoint || (path.size() > mountPoint.size() && path.rfind(mountPoint, 0) == 0 &&
                                  path[mountPoint.size()] == '/');
}

}  // namespace

std::optional<std::uint32_t> VolumeStatistics::mountFlags(const SystemRoot& root, std::string_view macPath) {
    const auto host = root.resolve(macPath);
    struct statfs statistics {};
    if (!host || ::statfs(host->c_str(), &statistics) != 0) {
        return std::nullopt;
    }
    bool local = true;
    for (const auto type : networkFileSystems) {
        if (static_cast<unsigned long>(statistics.f_type) == type) {
            local = false;
        }
    }
    bool readOnly = (statistics.f_flags & ST_RDONLY) != 0;

    Json table;
    try {
        table = SimulatorState::read(root, "volumes.json");
    } catch (const SimulatorStateError&) {
        // A table that cannot be read is treated like no table, so the statfs flags stand.
        table = nullptr;
    }
    // The table speaks of canonical Mac paths, as the mount table would.
    const std::string path = root.realPath(macPath).value_or(std::string(macPath));
    std::size_t longest = 0;
    if (table.is_object() && table.contains("volumes") && table["volumes"].is_array()) {
        for (const auto& volume : table["volumes"]) {
            if (!volume.is_object() || !volume.contains("mountPoint") || !volume["mountPoint"].is_string()) {
                continue;
            }
            std::string mountPoint = volume["mountPoint"].get<std::string>();
            while (mountPoint.size() > 1 && mountPoint.back() == '/') {
                mountPoint.pop_back();
            }
            // Equal lengths are not skipped, so of two entries with the same mount point the later
            // one decides.
            if (!contains(mountPoint, path) || mountPoint.size() < longest) {
                continue;
            }
            longest = mountPoint.size();
            // A matching entry overrides both flags. Keys it lacks default to local and not
            // read-only.
            local = volume.value("local", true);
            readOnly = volume.value("readOnly", false);
        }
    }
    // A local read-only volume gives 0x1001, and a writable network one gives 0.
    return (local ? localFlag : 0u) | (readOnly ? readOnlyFlag : 0u);
}

}  // namespace velmora::platform
