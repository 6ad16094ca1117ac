#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Simulator/MacBuilder.hpp"
#include "Support/Date.hpp"

namespace velmora::sim {

// The ready-made Macs of `velmora-sim create`.
enum class MacPreset { demo, large, empty };

std::optional<MacPreset> parseMacPreset(std::string_view text);
std::string_view macPresetName(MacPreset preset);

struct MacPresets {
    // Every date in a preset is this day (2026-11-01 00:00 UTC) minus a seeded offset, so a tree
    // depends on its seed alone and never on the day it was made.
    static constexpr support::Date referenceDate{815184000.0};
    static constexpr std::uint64_t defaultSeed = 20261101;

    // Builds the preset's content into a freshly created builder.
    static void build(MacBuilder& builder, MacPreset preset, std::uint64_t seed);
    // Creates `root` with the preset in one go. Throws SimulatorError.
    static void create(const std::filesystem::path& root, MacPreset preset, std::uint64_t seed,
                       const MacBuilder::Options& options);
};

}  // namespace velmora::sim
