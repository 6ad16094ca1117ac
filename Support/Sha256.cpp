#include "Support/Sha256.hpp"

#include <fcntl.h>
// The functions of the library's own SHA-256, marked as superseded by its generic interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"

namespace velmora::support {

namespace {

SHA256_CTX* contextIn(std::array<unsigned char, 112>& state) {
    static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8);
    return reinterpret_cast<SHA256_CTX*>(state.data());
}

}  // namespace

// The library's own SHA-256 functions, which use the processor's hashing instructions as its generic
// digest interface does, but without that interface's look-ups and per-thread state: those cost about
// half a microsecond per file, as much as hashing a small file, and more on a thread just started.
Sha256::Sha256() {
    SHA256_Init(contextIn(state_));
}

Sha256::~Sha256() = default;

Sha256::Sha256(Sha256&& other) noexcept : state_(other.state_) {
    SHA256_Init(contextIn(other.state_));
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        state_ = other.state_;
        SHA256_Init(contextIn(other.state_));
    }
    return *this;
}

void Sha256::update(std::string_view bytes) {
    SHA256_Update(contextIn(state_), bytes.data(), bytes.size());
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    SHA256_Final(digest.data(), contextIn(state_));
    SHA256_Init(contextIn(state_));
    return digest;
}

Sha256::Digest Sha256::of(std::string_view bytes) {
    Digest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string Sha256::hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::string Sha256::hexOfFile(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        const int error = errno;
        throw FileAccessError(FileAccessError::Kind::readFailed,
                              "Datei konnte nicht gelesen werden: " + file.string(), error);
    }
    Sha256 hasher;
    // Not zero-filled: every byte hashed was read first.
    constexpr std::size_t chunkBytes = 256 * 1024;
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkBytes);
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.get(), chunkBytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            throw FileAccessError(FileAccessError::Kind::readFailed,
                                  "Datei konnte nicht gelesen werden: " + file.string(), error);
        }
        if (got == 0) {
            break;
        }
        hasher.update(std::string_view(chunk.get(), static_cast<std::size_t>(got)));
    }
    return hex(hasher.finish());
}

}  // namespace velmora::support
