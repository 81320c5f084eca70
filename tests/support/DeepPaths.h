#pragma once
// Directory chains deeper than the longest path the system opens in one piece (PATH_MAX), made
// and filled through directory descriptors, as no full path reaches their bottom.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "BoxBuilder.h"

namespace bb {

// Makes `levels` directories called `name`, each inside the one before, below the open directory
// `dir`. Returns the descriptor of the deepest one (the caller closes it; -1 on failure), and adds
// "/name" per level to `path`.
inline int MakeDirectoryChain(int dir, const std::string& name, int levels, std::string& path) {
    int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        path += "/" + name;
    }
    return fd;
}

// Writes `bytes` as the file `name` in the open directory `dir`.
inline bool WriteBytesAt(int dir, const std::string& name, const Bytes& bytes) {
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

}  // namespace bb
