#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

// One entry of a folder as the listing gives it: the name and the d_type (DT_UNKNOWN where the file
// system does not say; ask fstatat then).
struct FolderEntry {
    std::string name;
    unsigned char type = 0;
};

// The entries of an open folder, without "." and "..", in the order the file system gives them; a
// folder opened for reading lists fastest, an O_PATH one is opened for reading through its descriptor
// first. False when the folder cannot be read; `entries` then holds what came first.
// Walks built on this reach every item relative to its folder's descriptor, one path component at a
// time, so they never follow a link and never re-walk a path from the top.
bool listFolder(int folderFd, std::vector<FolderEntry>& entries);

}  // namespace velmora::platform
