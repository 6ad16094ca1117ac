#include "fuzz/FuzzEntries.hpp"

#include <string_view>

#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"

namespace velmora::fuzz {

namespace {
std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
}  // namespace

int caskReceipt(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::HomebrewCaskIndex::appArtifacts(text(data, size));
    return 0;
}

int caskConfig(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::HomebrewCaskIndex::appdir(text(data, size), "/Users/anna");
    return 0;
}

}  // namespace velmora::fuzz
