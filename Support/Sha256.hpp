#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>


namespace velmora::support {

// SHA-256 through OpenSSL's libcrypto, which uses the processor's hashing instructions where it has
// them. The simulated Mac knows programs outside bundles by the hash of their content, bundles are
// sealed and checked with it, and the simulator and the platform layer must compute the same one.
class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given so far; the hasher starts afresh afterwards.
    Digest finish();

    static Digest of(std::string_view bytes);
    // Lower-case hex of the digest of a host file's content. Throws FileAccessError.
    static std::string hexOfFile(const std::filesystem::path& file);
    static std::string hex(const Digest& digest);

  private:
    // The library's hashing state, kept in place; its size and alignment are checked where it is used.
    alignas(8) std::array<unsigned char, 112> state_{};
};

}  // namespace velmora::support
