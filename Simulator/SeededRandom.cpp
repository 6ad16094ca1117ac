/*
 * Draws from a splitmix64 stream and maps the draws to ranges, choices, identifiers and forked
 * streams, with no standard-library distribution involved.
 */
#include "Simulator/SeededRandom.hpp"

namespace velmora::sim {

std::uint64_t SeededRandom::next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t SeededRandom::below(std::uint64_t bound) {
    if (bound == 0) {
        return 0;
    }
    // Rejection keeps the draw unbiased; the loop ends after one round almost always.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t value = next();
    while (value >= limit) {
        value = next();
    }
    return value % bound;
}

std::int64_t SeededRandom::between(std::int64_t low, std::int64_t high) {
    if (high <= low) {
        return low;
    }
    // For example, between(3, 5) gives span 3, and below(3) yields 0 to 2, so the result is 3 to
    // 5.
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(below(span));
}

bool SeededRandom::chance(unsigned percent) {
    // Percent 0 is never true; 100 or more is always true.
    return below(100) < percent;
}

SeededRandom SeededRandom::fork(std::string_view purpose) {
    // FNV-1a of the purpose, mixed with a draw of this stream.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : purpose) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    // Reads state_ without advancing it, so forking leaves this stream's later draws unchanged.
    SeededRandom mixer(state_ ^ hash);
    return SeededRandom(mixer.next());
}

std::string SeededRandom::teamIdentifier() {
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
    std::string result;
    for (int i = 0; i < 10; ++i) {
        result += alphabet[static_cast<std::size_t>(below(alphabet.size()))];
    }
    return result;
}

}  // namespace velmora::sim
