/*
 * Converts between preset names and MacPreset values and fills a builder with the chosen preset;
 * create constructs the builder at root, runs build on it, then calls flush once all content has
 * been added.
 */
#include "Simulator/MacPreset.hpp"

#include "Simulator/DemoMac.hpp"
#include "Simulator/LargeMac.hpp"

namespace velmora::sim {

std::optional<MacPreset> parseMacPreset(std::string_view text) {
    if (text == "demo") {
        return MacPreset::demo;
    }
    if (text == "large") {
        return MacPreset::large;
    }
    if (text == "empty") {
        return MacPreset::empty;
    }
    // Matching is exact and case-sensitive, so any other text, an empty one included, gives
    // nullopt.
    return std::nullopt;
}

std::string_view macPresetName(MacPreset preset) {
    switch (preset) {
        case MacPreset::demo:
            return "demo";
        case MacPreset::large:
            return "large";
        case MacPreset::empty:
            return "empty";
    }
    // Reached only for a value outside the three enumerators.
    return "empty";
}

void MacPresets::build(MacBuilder& builder, MacPreset preset, std::uint64_t seed) {
    switch (preset) {
        case MacPreset::demo:
            DemoMac::build(builder, seed);
            break;
        case MacPreset::large:
            LargeMac::build(builder, seed);
            break;
        case MacPreset::empty:
            // The empty preset adds nothing, leaving the builder as constructed.
            break;
    }
}

void MacPresets::create(const std::filesystem::path& root, MacPreset preset, std::uint64_t seed,
                        const MacBuilder::Options& options) {
    MacBuilder builder(root, options);
    build(builder, preset, seed);
    builder.flush();
}

}  // namespace velmora::sim
