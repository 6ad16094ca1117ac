#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {

// splitmix64: the standard library's engines are portable, but its distributions are not (each
// library maps engine output to ranges its own way), and the presets must give the same tree for the
// same seed on every machine. So every draw goes through this type, with its own range mapping.
class SeededRandom {
  public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next();
    // Uniform in [0, bound); bound 0 gives 0.
    std::uint64_t below(std::uint64_t bound);
    // Uniform in [low, high], both included.
    std::int64_t between(std::int64_t low, std::int64_t high);
    // True with the given chance in percent.
    bool chance(unsigned percent);

    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(below(items.size()))];
    }

    // An independent stream for one part of a preset, so adding draws in one part leaves the others
    // unchanged.
    SeededRandom fork(std::string_view purpose);

    // Upper-case letters and digits, like a signing team identifier.
    std::string teamIdentifier();

  private:
    std::uint64_t state_;
};

}  // namespace velmora::sim
