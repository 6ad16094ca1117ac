#include "Support/Sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "Support/FileDescriptor.hpp"
#include "Support/FileIO.hpp"

namespace velmora::support {

namespace {

// Fetched once: looking the algorithm up by name for every file would cost more than hashing a
// small one.
const EVP_MD* sha256Algorithm() {
    static const EVP_MD* const algorithm = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return algorithm;
}

void begin(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex2(context, sha256Algorithm(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) {
        throw std::bad_alloc();
    }
    try {
        begin(context_);
    } catch (...) {
        EVP_MD_CTX_free(context_);
        throw;
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    std::swap(context_, other.context_);
    return *this;
}

void Sha256::update(std::string_view bytes) {
    if (context_ == nullptr) {
        context_ = EVP_MD_CTX_new();
        if (context_ == nullptr) {
            throw std::bad_alloc();
        }
        begin(context_);
    }
    EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

Sha256::Digest Sha256::finish() {
    if (context_ == nullptr) {
        update({});
    }
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &length);
    begin(context_);
    return digest;
}

Sha256::Digest Sha256::of(std::string_view bytes) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Algorithm(), nullptr) != 1) {
        throw std::bad_alloc();
    }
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
