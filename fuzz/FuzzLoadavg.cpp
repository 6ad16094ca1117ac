/*
 * A libFuzzer target that passes each input straight to the loadavg entry.
 */
#include "fuzz/FuzzEntries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return velmora::fuzz::loadavg(data, size);
}
