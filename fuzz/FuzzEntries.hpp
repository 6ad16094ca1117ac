#pragma once

#include <cstddef>
#include <cstdint>

// Entry points for the parsers of other programs' files, shared by the libFuzzer targets and the smoke
// run over the seeds. Each must return 0 for any input and never throw or crash.
namespace velmora::fuzz {

// Homebrew's INSTALL_RECEIPT.json: the "app" artifacts of "uninstall_artifacts".
int caskReceipt(const std::uint8_t* data, std::size_t size);
// Homebrew's config.json: the configured application folder.
int caskConfig(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::fuzz
