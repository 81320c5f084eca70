// The POSIX side of Directory.h: descriptors (openat, fdopendir), so that a walk goes down a tree
// of any depth without looking up its full path again level by level.
#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include "Directory.h"

const size_t kLongestDirectoryPath = PATH_MAX;

namespace {
int Descriptor(intptr_t handle) { return static_cast<int>(handle); }

// Reads the names of `d`, sorted; the kinds come from the directory itself where the file system
// tells them, so no file is looked at. Plain readdir: listing is most of a walk's cost, and the
// walk needs the names and kinds, not a path object per entry. Closes `d`.
int ListOpen(DIR* d, std::vector<DirectoryEntry>& out, const std::atomic<bool>* stop) {
    int error = 0;
    try {
        for (;;) {
            if (stop && stop->load()) break;
            errno = 0;
            const dirent* e = readdir(d);
            if (!e) {
                error = errno;
                break;
            }
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            mode_t mode = DTTOIF(e->d_type);
            if (e->d_type == DT_UNKNOWN) {
                // Some file systems do not say: the entry itself is looked at, without following a link.
                struct stat st;
                mode = fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode : 0;
            }
            const EntryKind kind = S_ISLNK(mode)   ? EntryKind::kLink
                                   : S_ISDIR(mode) ? EntryKind::kDirectory
                                   : S_ISREG(mode) ? EntryKind::kFile
                                                   : EntryKind::kOther;
            out.push_back({name, kind});
        }
    } catch (...) {  // out of memory in a huge directory: what was read is kept
        error = ENOMEM;
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return error;
}

int IdentityOf(int fd, DirectoryIdentity& id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return 0;
}
}  // namespace

void OpenDirectory::Close() {
    if (handle != kClosed) close(Descriptor(handle));
    handle = kClosed;
}

int OpenDirectory::OpenPath(const std::string& path) {
    Close();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}

int OpenDirectory::OpenChild(const OpenDirectory& parent, const std::string& name, bool follow) {
    Close();
    if (!parent.IsOpen()) return EBADF;
    const int fd =
        openat(Descriptor(parent.handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}

int OpenDirectory::OpenParent(const OpenDirectory& child) { return OpenChild(child, "..", true); }

int OpenDirectory::Identify(DirectoryIdentity& id) const {
    if (!IsOpen()) return EBADF;
    return IdentityOf(Descriptor(handle), id);
}

int OpenDirectory::List(std::vector<DirectoryEntry>& out, const std::atomic<bool>* stop) const {
    if (!IsOpen()) return EBADF;
    // A copy of the descriptor: the listing closes what it reads, and this one stays open.
    const int copy = fcntl(Descriptor(handle), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* d = fdopendir(copy);
    if (!d) {
        const int error = errno;
        close(copy);
        return error;
    }
    return ListOpen(d, out, stop);
}

EntryKind OpenDirectory::KindBehind(const std::string& name) const {
    struct stat st;
    if (!IsOpen() || fstatat(Descriptor(handle), name.c_str(), &st, 0) != 0) return EntryKind::kOther;
    return S_ISDIR(st.st_mode) ? EntryKind::kDirectory : S_ISREG(st.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

int ListDirectoryAtPath(const std::string& path, std::vector<DirectoryEntry>& out, DirectoryIdentity& id,
                        const std::atomic<bool>* stop) {
    DIR* d = opendir(path.c_str());
    if (!d) return errno;
    if (const int error = IdentityOf(dirfd(d), id)) {
        closedir(d);
        return error;
    }
    return ListOpen(d, out, stop);
}

bool IsDirectoryPath(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif
