#pragma once

#include <string>
#include <vector>

#include "Support/AsyncStream.hpp"

namespace ostrakit {

// Watched places in, changed places out. `paths` are folders watched with everything below them,
// `files` single files, `shallowPaths` folders watched only a few levels deep. Watching has started
// when the call returns; the stream yields one path per detected change, may end (after which no change
// arrives any more), and dropping it stops the watching. What a yielded path names is the
// implementation's; the scan triggers only pass it on.
class FileSystemWatching {
  public:
    virtual ~FileSystemWatching() = default;

    virtual velmora::support::AsyncStream<std::string> watch(const std::vector<std::string>& paths,
                                                             const std::vector<std::string>& files,
                                                             const std::vector<std::string>& shallowPaths) = 0;

    velmora::support::AsyncStream<std::string> watch(const std::vector<std::string>& paths,
                                                     const std::vector<std::string>& files) {
        return watch(paths, files, {});
    }
    velmora::support::AsyncStream<std::string> watch(const std::vector<std::string>& paths) {
        return watch(paths, {}, {});
    }
};

}  // namespace ostrakit
