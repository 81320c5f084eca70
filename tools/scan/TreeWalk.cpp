#include "TreeWalk.h"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {
enum class Kind { kDirectory, kFile, kLink, kOther };

struct Entry {
    std::string name;
    Kind kind;
};

// A directory being walked. Its path is the walk's path cut to `pathLength`: the frames are a
// stack, so each one's path begins the paths of those above it, and a deep tree costs one path,
// not one per level.
struct Frame {
    size_t pathLength = 0;
    size_t nameStart = 0;  // where its own name begins in the path (a frame above the root)
    std::vector<Entry> entries;
    size_t next = 0;
    size_t ahead = 0;     // entries before this were looked at for listings to read ahead
    size_t lastNeed = 0;  // one past the last entry opened through this directory (0: none)
    dev_t device = 0;
    ino_t inode = 0;
    // Open while entries below it are still to be opened through it; see DirectoryDescriptors.
    int fd = -1;
};

// A list entry longer than this cannot name a file the system opens; it is cut there.
constexpr size_t kMaxListEntry = 1 << 16;
// Directories the walk holds open at most beside its root: a chain of any depth is walked with
// this many descriptors, the others reopened when the walk comes back to them.
constexpr size_t kMaxOpenDirectories = 64;

std::string Join(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the names of the open directory `d`, sorted; the kinds come from the directory itself
// where the file system tells them, so no file is looked at. Returns the error that ended the
// listing early (0 when none); what was read until then is kept. Plain readdir: listing is most of
// the walk's cost, and the walk needs the names and kinds, not a path object per entry. Closes `d`.
int ListOpenDirectory(DIR* d, std::vector<Entry>& out, const std::atomic<bool>* stop) {
    int error = 0;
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
        const Kind kind = S_ISLNK(mode)   ? Kind::kLink
                          : S_ISDIR(mode) ? Kind::kDirectory
                          : S_ISREG(mode) ? Kind::kFile
                                          : Kind::kOther;
        out.push_back({name, kind});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return error;
}

// The same for a directory named by its path (the read-ahead threads'); `device` and `inode` say
// which directory was listed.
int ListDirectoryAtPath(const std::string& dir, std::vector<Entry>& out, dev_t& device, ino_t& inode,
                        const std::atomic<bool>* stop) {
    try {
        DIR* d = opendir(dir.c_str());
        if (!d) return errno;
        struct stat st;
        if (fstat(dirfd(d), &st) != 0) {
            const int error = errno;
            closedir(d);
            return error;
        }
        device = st.st_dev;
        inode = st.st_ino;
        return ListOpenDirectory(d, out, stop);
    } catch (...) {  // out of memory in a huge directory: what was read is kept
        return ENOMEM;
    }
}

// The same for a directory the walk holds open; `fd` stays open.
int ListDirectoryAt(int fd, std::vector<Entry>& out, const std::atomic<bool>* stop) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* d = fdopendir(copy);
    if (!d) {
        const int error = errno;
        close(copy);
        return error;
    }
    try {
        return ListOpenDirectory(d, out, stop);
    } catch (...) {
        return ENOMEM;
    }
}

}  // namespace

// Reads the listings of the directories the walk will enter next on threads of its own: reading
// and sorting a directory is most of the walk's cost, and the walk alone feeds every worker.
// At most `limit` listings are read ahead, so memory stays bounded.
class ListingPrefetch {
public:
    ListingPrefetch(unsigned threads, size_t limitCount, const std::atomic<bool>* stopFlag)
        : limit(limitCount), stop(stopFlag) {
        // Ctrl-C is for the walk's thread to see.
        sigset_t intOnly, previous;
        sigemptyset(&intOnly);
        sigaddset(&intOnly, SIGINT);
        pthread_sigmask(SIG_BLOCK, &intOnly, &previous);
        try {
            for (unsigned i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
        } catch (...) {  // fewer threads, or none: the walk lists what is not read ahead
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ~ListingPrefetch() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        ready.notify_all();
        for (std::thread& t : workers) t.join();
    }
    bool Active() const { return !workers.empty(); }
    bool Request(std::string dir) {
        // A path the system cannot open in one piece is listed by the walk, through its parent.
        if (dir.size() >= PATH_MAX) return true;
        std::lock_guard<std::mutex> lock(mutex);
        if (items.size() >= limit) return false;
        items.push_back(Item{std::move(dir), {}, 0, 0, 0, false, false});
        ready.notify_one();
        return true;
    }
    // The listing of `dir` when it was asked for (waiting for it if it is being read), with the
    // directory it was read from; false when it was not, and the walk reads it itself.
    bool Take(std::string_view dir, std::vector<Entry>& out, int& error, dev_t& device, ino_t& inode) {
        std::unique_lock<std::mutex> lock(mutex);
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->dir != dir) continue;
            if (!it->started) {
                items.erase(it);
                return false;
            }
            // Items are only removed here, on the walk's thread, so `it` stays valid meanwhile.
            done.wait(lock, [&] { return it->finished; });
            out = std::move(it->entries);
            error = it->error;
            device = it->device;
            inode = it->inode;
            items.erase(it);
            return true;
        }
        return false;
    }
    // Gives back the room of a listing that will not be used.
    void Drop(std::string_view dir) {
        std::vector<Entry> unused;
        int error;
        dev_t device;
        ino_t inode;
        if (Active()) Take(dir, unused, error, device, inode);
    }

private:
    struct Item {
        std::string dir;
        std::vector<Entry> entries;
        int error;
        dev_t device;
        ino_t inode;
        bool started;
        bool finished;
    };
    void Work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Item* next = nullptr;
            for (Item& item : items) {
                if (!item.started) {
                    next = &item;
                    break;
                }
            }
            if (quit) return;
            if (!next) {
                ready.wait(lock);
                continue;
            }
            next->started = true;
            std::string dir = next->dir;
            lock.unlock();
            std::vector<Entry> entries;
            dev_t device = 0;
            ino_t inode = 0;
            int error = ListDirectoryAtPath(dir, entries, device, inode, stop);
            lock.lock();
            // The walk waits for a started item before taking it out, so `next` is still there.
            next->entries = std::move(entries);
            next->error = error;
            next->device = device;
            next->inode = inode;
            next->finished = true;
            done.notify_all();
        }
    }

    size_t limit;
    const std::atomic<bool>* stop;
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable done;
    std::list<Item> items;  // a list: an item stays in place while others come and go
    bool quit = false;
    std::vector<std::thread> workers;
};

namespace {
ScanJob UnreadableDirectory(std::string_view path, int error) {
    ScanJob job;
    job.path = path;
    job.known = true;
    job.result.status = FileStatus::kUnreadable;
    job.result.error = error;
    return job;
}

// Opens the directory `name` inside the directory `parent` (a link there only when following).
int OpenDirectoryAt(int parent, const char* name, bool follow) {
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

bool SameDirectory(int fd, const Frame& frame) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == frame.device && st.st_ino == frame.inode;
}
}  // namespace

TreeWalk::TreeWalk(const WalkOptions& o, Submit s, Warn w, Enter e, const std::atomic<bool>* stopFlag)
    : options(o), submit(std::move(s)), warn(std::move(w)), enter(std::move(e)), stop(stopFlag) {}

TreeWalk::~TreeWalk() = default;

bool TreeWalk::Named(const std::vector<std::string>& paths) {
    named = &paths;
    namedAhead = 0;
    bool going = true;
    for (namedNext = 0; going && namedNext < paths.size();) {
        const std::string& path = paths[namedNext++];
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            going = Walk(path);
            continue;
        }
        // Read ahead as a directory may be, it is none: its room is given back.
        if (prefetch) prefetch->Drop(path);
        // Anything else, a missing path too, goes to a worker, whose open says what it is.
        going = SubmitFile(path, {}, false, false, false);
    }
    named = nullptr;
    // The listing threads end while the workers judge the last files, not after them.
    prefetch.reset();
    return going;
}

bool TreeWalk::Listed(const std::string& path) {
    bool movieName = HasMovieExtension(BaseName(path));
    if (!movieName && !options.allFiles) return true;
    return SubmitFile(path, {}, true, !movieName, false);
}

bool TreeWalk::SubmitFile(std::string_view dir, std::string_view name, bool skipDirectory, bool skipNotRegular,
                          bool refuseLink) {
    ScanJob job;
    job.path.Join(dir, name);
    job.skipDirectory = skipDirectory;
    job.skipNotRegular = skipNotRegular;
    job.refuseLink = refuseLink;
    return submit(std::move(job));
}

// The walk goes down through directory descriptors: each directory is opened inside its parent
// (openat) and listed through that descriptor (fdopendir), so its depth is not bounded by the
// longest path the system opens, and no full path is looked up again level by level. Only the
// lines need the full path. At most kMaxOpenDirectories directories stay open besides the root;
// coming back to one that was closed, the walk reopens it through the child it leaves ("..")
// or, where that leads elsewhere (a followed link), by its names from the nearest open directory
// above it, and checks each time that it is the directory it walked.
bool TreeWalk::Walk(const std::string& root) {
    std::vector<Frame> stack;
    std::string path;               // the path of the top frame
    std::deque<size_t> openFrames;  // the frames above the root holding a descriptor, shallowest first
    // The directories being walked, against loops (through a link or a bind mount); with --follow
    // a directory can also be reached along several links, and is walked once.
    std::set<std::pair<dev_t, ino_t>> onStack;
    std::set<std::pair<dev_t, ino_t>> visited;

    // The listing threads are made once and read ahead for every directory named after the first:
    // made anew for each of the hundreds of folders a shell pattern names, they cost more than
    // the walk itself.
    if (!prefetch)
        prefetch = std::make_unique<ListingPrefetch>(options.listingThreads, 4 * size_t{options.listingThreads}, stop);
    ListingPrefetch& ahead = *prefetch;
    auto frameDir = [&](const Frame& f) { return std::string_view(path).substr(0, f.pathLength); };
    // Asks for the listings of the next directories of every frame, nearest first.
    auto readAhead = [&] {
        if (!ahead.Active()) return;
        for (size_t i = stack.size(); i-- > 0;) {
            Frame& f = stack[i];
            if (f.ahead < f.next) f.ahead = f.next;
            for (; f.ahead < f.entries.size(); ++f.ahead) {
                const Entry& e = f.entries[f.ahead];
                if (e.kind == Kind::kDirectory && !ahead.Request(Join(frameDir(f), e.name))) return;
            }
        }
        // Then the paths named after this one, which may be directories: `tarvix scan ~/Music/*`
        // names every folder, and each would otherwise be listed by the walk alone.
        if (!named) return;
        if (namedAhead < namedNext) namedAhead = namedNext;
        for (; namedAhead < named->size(); ++namedAhead) {
            if (!ahead.Request((*named)[namedAhead])) return;
        }
    };
    auto closeFrame = [&](Frame& f) {
        if (f.fd >= 0) close(f.fd);
        f.fd = -1;
    };
    // Keeps the descriptor of the top frame (just opened) within the limit of open directories.
    auto keepOpen = [&] {
        openFrames.push_back(stack.size() - 1);
        if (openFrames.size() <= kMaxOpenDirectories) return;
        closeFrame(stack[openFrames.front()]);
        openFrames.pop_front();
    };
    // The descriptor of frame `i`, reopened when it was closed; -1 with errno when the directory
    // is gone or another one stands where it was.
    auto descriptor = [&](size_t i) -> int {
        if (stack[i].fd >= 0) return stack[i].fd;
        size_t j = i;
        while (stack[j].fd < 0) --j;  // the root is always open
        int fd = stack[j].fd;
        for (size_t k = j + 1; k <= i; ++k) {
            const Frame& f = stack[k];
            const std::string name(path, f.nameStart, f.pathLength - f.nameStart);
            const int next = OpenDirectoryAt(fd, name.c_str(), options.follow);
            const int error = errno;
            if (fd != stack[j].fd) close(fd);
            if (next < 0) {
                errno = error;
                return -1;
            }
            fd = next;
            if (!SameDirectory(fd, f)) {
                close(fd);
                errno = ENOENT;
                return -1;
            }
        }
        stack[i].fd = fd;
        if (i + 1 == stack.size()) keepOpen();
        return fd;
    };
    // Goes back to the frame below the top, reopening it through ".." of the top while it is still
    // open when more of its entries are to be opened.
    auto pop = [&] {
        Frame& done = stack.back();
        onStack.erase({done.device, done.inode});
        if (stack.size() >= 2) {
            Frame& below = stack[stack.size() - 2];
            if (below.fd < 0 && done.fd >= 0 && below.next < below.lastNeed) {
                const int up = openat(done.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (up >= 0 && SameDirectory(up, below)) {
                    below.fd = up;
                } else if (up >= 0) {
                    close(up);
                }
            }
        }
        if (done.fd >= 0 && !openFrames.empty() && openFrames.back() == stack.size() - 1) openFrames.pop_back();
        closeFrame(done);
        stack.pop_back();
        if (!stack.empty()) {
            path.resize(stack.back().pathLength);
            if (stack.size() > 1 && stack.back().fd >= 0 &&
                (openFrames.empty() || openFrames.back() != stack.size() - 1))
                keepOpen();
        }
    };

    // Enters the directory open as `fd` (owned here) at `path`, unless it is one of the
    // directories being walked or, following links, one walked before. False when stopped.
    auto descend = [&](int fd, size_t nameStart) -> bool {
        const std::string_view dir = path;
        // Taken out even when the directory is passed over, so it holds no room of the read-ahead.
        std::vector<Entry> early;
        int earlyError = 0;
        dev_t earlyDevice = 0;
        ino_t earlyInode = 0;
        bool listed = ahead.Active() && ahead.Take(dir, early, earlyError, earlyDevice, earlyInode);
        struct stat st;
        if (fstat(fd, &st) != 0) {
            const int error = errno;
            close(fd);
            return submit(UnreadableDirectory(dir, error));
        }
        if (onStack.count({st.st_dev, st.st_ino})) {
            for (const Frame& f : stack) {
                if (f.device == st.st_dev && f.inode == st.st_ino) {
                    warn("'" + std::string(dir) + "' is not walked: it leads back to '" + std::string(frameDir(f)) +
                         "'");
                    break;
                }
            }
            close(fd);
            return true;
        }
        if (options.follow && !visited.insert({st.st_dev, st.st_ino}).second) {
            close(fd);
            return true;
        }
        Frame frame;
        frame.pathLength = path.size();
        frame.nameStart = nameStart;
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        enter(std::string(dir));
        int error = earlyError;
        // A listing read ahead by its path is used when it was read from this very directory.
        if (listed && earlyDevice == st.st_dev && earlyInode == st.st_ino) {
            frame.entries = std::move(early);
        } else {
            frame.entries.clear();
            error = ListDirectoryAt(fd, frame.entries, stop);
        }
        if (stop && stop->load()) {
            close(fd);
            return false;
        }
        // Reported once, where the directory stands; what could be listed is still walked.
        if (error != 0 && !submit(UnreadableDirectory(dir, error))) {
            close(fd);
            return false;
        }
        for (size_t i = frame.entries.size(); i-- > 0;) {
            const Kind kind = frame.entries[i].kind;
            if (kind == Kind::kDirectory || (kind == Kind::kLink && options.follow)) {
                frame.lastNeed = i + 1;
                break;
            }
        }
        onStack.insert({st.st_dev, st.st_ino});
        const bool root = stack.empty();
        if (frame.lastNeed > 0 || root) {
            frame.fd = fd;
        } else {
            close(fd);  // nothing is opened through it: its files are opened by their paths
        }
        stack.push_back(std::move(frame));
        if (!root && stack.back().fd >= 0) keepOpen();
        readAhead();
        return true;
    };

    path = root;
    {
        const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            ahead.Drop(root);
            return submit(UnreadableDirectory(root, error));
        }
        if (!descend(fd, 0)) return false;
    }
    const auto closeAll = [&] {
        for (Frame& f : stack) closeFrame(f);
    };
    while (!stack.empty()) {
        if (stop && stop->load()) {
            closeAll();
            return false;
        }
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            pop();
            readAhead();
            continue;
        }
        const size_t topIndex = stack.size() - 1;
        const Entry& entry = top.entries[top.next++];
        bool movieName = HasMovieExtension(entry.name);
        Kind kind = entry.kind;
        // Most names of a library are passed over; they need no path.
        if (!movieName && (kind == Kind::kOther || (kind == Kind::kFile && !options.allFiles) ||
                           (kind == Kind::kLink && !options.follow)))
            continue;
        if (kind == Kind::kFile || kind == Kind::kOther) {
            // The job's path is made from the directory and the name, in its own room. FIFOs,
            // sockets and devices come here only by a movie name; the open refuses them without
            // waiting, and the line says why. Listed as what is not a link, the name is opened
            // so that a link put in its place meanwhile is not followed.
            if (!SubmitFile(path, entry.name, false, false, !options.follow)) {
                closeAll();
                return false;
            }
            continue;
        }
        if (kind == Kind::kLink && !options.follow) continue;
        const std::string name = entry.name;
        const int parent = descriptor(topIndex);
        const int parentError = errno;
        const size_t nameStart = path.size() + (path.empty() || path.back() != '/' ? 1 : 0);
        std::string childPath = Join(path, name);
        if (kind == Kind::kLink) {
            struct stat st;
            if (parent >= 0 && fstatat(parent, name.c_str(), &st, 0) == 0) {
                kind = S_ISDIR(st.st_mode) ? Kind::kDirectory : S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
            } else {
                kind = Kind::kOther;  // a dangling link: a movie name is reported as unreadable
            }
        }
        bool going = true;
        switch (kind) {
            case Kind::kDirectory: {
                const int fd = parent >= 0 ? OpenDirectoryAt(parent, name.c_str(), options.follow) : -1;
                if (fd < 0) {
                    const int error = parent >= 0 ? errno : parentError;
                    ahead.Drop(childPath);  // frees its room
                    going = submit(UnreadableDirectory(childPath, error));
                    break;
                }
                path = std::move(childPath);
                going = descend(fd, nameStart);
                // Passed over (a loop, or walked before): the path goes back to the frame's.
                if (stack.size() - 1 == topIndex) path.resize(stack.back().pathLength);
                break;
            }
            case Kind::kFile:
                going = !(movieName || options.allFiles) || SubmitFile(childPath, {}, false, false, false);
                break;
            case Kind::kLink:
            case Kind::kOther:
                // A link to a FIFO, a socket or a device, or a dangling one: judged only by a
                // movie name, like the entries themselves.
                going = !movieName || SubmitFile(childPath, {}, false, false, false);
                break;
        }
        if (!going) {
            closeAll();
            return false;
        }
    }
    return true;
}

bool ReadPathList(int fd, char delimiter, const std::function<bool(const std::string&)>& each, int& error,
                  const std::atomic<bool>* stop, const std::function<void()>& beforeWait) {
    error = 0;
    std::string entry;
    char buf[1 << 15];
    for (;;) {
        if (stop && stop->load()) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) {
            // Nothing to read yet: what was found so far goes to the workers while the list waits,
            // and the wait wakes now and then to see whether the scan was interrupted.
            if (beforeWait) beforeWait();
            int ready;
            while ((ready = poll(&p, 1, 200)) <= 0) {
                if (stop && stop->load()) return false;
                if (ready < 0 && errno != EINTR) break;  // the read below reports the error
            }
        }
        // read, not fread: a pipe from a running `find` hands over each name as it comes.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errno;
            return false;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == delimiter) {
                if (!entry.empty() && !each(entry)) return false;
                entry.clear();
            } else if (entry.size() < kMaxListEntry) {
                entry += buf[i];  // the rest of an over-long entry is dropped; its open then fails
            }
        }
    }
    if (!entry.empty() && !each(entry)) return false;
    return true;
}
