#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

struct stat;

namespace velmora::support {

// The first bytes of a regular file on a host path, at most maxBytes of them; fewer when the file is
// shorter. Absent when the path is no regular file (a folder, FIFO, device or a final symbolic link: the
// file is opened without following one and without blocking) or cannot be opened or read. For headers
// and "#!" lines, where the rest of the file does not matter however large it is.
std::optional<std::string> readLeadingBytes(const std::filesystem::path& path, std::size_t maxBytes);
// The same of a file open for reading at `fd` whose status is `status`, read from where it stands.
std::optional<std::string> readLeadingBytes(int fd, const struct stat& status, std::size_t maxBytes);

}  // namespace velmora::support
