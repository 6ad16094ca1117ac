#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/SignatureRecord.hpp"

namespace velmora::platform {

// The tables of the simulated Mac's signatures.json (docs/simulated-mac.md), indexed for look-ups:
// records by Mac path and by content digest, and the digest each program of a signed bundle had when
// it was signed, by Mac path. A record that does not decode is kept as absent; an executable entry
// that is no string is left out.
struct SignatureRegistryTables {
    std::unordered_map<std::string, std::optional<SignatureRecord>> paths;
    std::unordered_map<std::string, std::optional<SignatureRecord>> hashes;
    std::unordered_map<std::string, std::string> executables;

    // The tables of a JSON text; none when it holds no object. Throws nlohmann::json::exception when
    // the text is no JSON. A text laid out as the simulator writes it (an object of exactly these
    // tables) is cut into its records first, which are then parsed on a few threads at once: the file
    // of a large Mac holds thousands of records, and every scan of a freshly started program waits
    // for them. Any other text is parsed whole, with the same result.
    static std::optional<SignatureRegistryTables> read(std::string_view text);
    // The same, always from the whole parsed text.
    static std::optional<SignatureRegistryTables> readWhole(std::string_view text);

    friend bool operator==(const SignatureRegistryTables&, const SignatureRegistryTables&) = default;
};

}  // namespace velmora::platform
