#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace ostrakit::testing {

// A checked-in tool output or file from tests/fixtures/scanning.
inline std::string scanFixture(const std::string& name) {
    std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/scanning/" + name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("fixture missing: " + name);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ostrakit::testing
