#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::support {

// SHA-256 (FIPS 180-4). The simulated Mac knows programs outside bundles by the hash of their content,
// and both the simulator and the platform layer must compute the same one; no crypto library is
// otherwise needed, so this small implementation stands in for one.
class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void update(std::string_view bytes);
    Digest finish();

    static Digest of(std::string_view bytes);
    // Lower-case hex of the digest of a host file's content. Throws FileAccessError.
    static std::string hexOfFile(const std::filesystem::path& file);
    static std::string hex(const Digest& digest);

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace velmora::support
