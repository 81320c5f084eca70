#include "TreeWalk.h"
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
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

struct Frame {
    std::string dir;
    std::vector<Entry> entries;
    size_t next = 0;
    size_t ahead = 0;  // entries before this were looked at for listings to read ahead
    dev_t device;
    ino_t inode;
};

// A list entry longer than this cannot name a file the system opens; it is cut there.
constexpr size_t kMaxListEntry = 1 << 16;

std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the names of one directory, sorted; the kinds come from the directory itself where the
// file system tells them, so no file is looked at. Returns the error that ended the listing
// early (0 when none); what was read until then is kept. Plain readdir: listing is most of the
// walk's cost, and the walk needs the names and kinds, not a path object per entry.
int ListDirectoryUnguarded(const std::string& dir, std::vector<Entry>& out, const std::atomic<bool>* stop) {
    DIR* d = opendir(dir.c_str());
    int error = 0;
    if (!d) {
        error = errno;
    } else {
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
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return error;
}

int ListDirectory(const std::string& dir, std::vector<Entry>& out, const std::atomic<bool>* stop) {
    try {
        return ListDirectoryUnguarded(dir, out, stop);
    } catch (...) {  // out of memory in a huge directory: what was read is kept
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
    bool Request(const std::string& dir) {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.size() >= limit) return false;
        items.push_back(Item{dir, {}, 0, false, false});
        ready.notify_one();
        return true;
    }
    // The listing of `dir` when it was asked for (waiting for it if it is being read); false when
    // it was not, and the walk reads it itself.
    bool Take(const std::string& dir, std::vector<Entry>& out, int& error) {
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
            items.erase(it);
            return true;
        }
        return false;
    }

private:
    struct Item {
        std::string dir;
        std::vector<Entry> entries;
        int error;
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
            int error = ListDirectory(dir, entries, stop);
            lock.lock();
            // The walk waits for a started item before taking it out, so `next` is still there.
            next->entries = std::move(entries);
            next->error = error;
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
ScanJob UnreadableDirectory(const std::string& path, int error) {
    ScanJob job;
    job.path = path;
    job.known = true;
    job.result.status = FileStatus::kUnreadable;
    job.result.error = error;
    return job;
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
            going = Walk(path, st);
            continue;
        }
        // Read ahead as a directory may be, it is none: its room is given back.
        std::vector<Entry> unused;
        int unusedError;
        if (prefetch && prefetch->Active()) prefetch->Take(path, unused, unusedError);
        // Anything else, a missing path too, goes to a worker, whose open says what it is.
        going = SubmitFile(path, {}, false, false);
    }
    named = nullptr;
    // The listing threads end while the workers judge the last files, not after them.
    prefetch.reset();
    return going;
}

bool TreeWalk::Listed(const std::string& path) {
    bool movieName = HasMovieExtension(BaseName(path));
    if (!movieName && !options.allFiles) return true;
    return SubmitFile(path, {}, true, !movieName);
}

bool TreeWalk::SubmitFile(std::string_view dir, std::string_view name, bool skipDirectory, bool skipNotRegular) {
    ScanJob job;
    job.path.Join(dir, name);
    job.skipDirectory = skipDirectory;
    job.skipNotRegular = skipNotRegular;
    return submit(std::move(job));
}

bool TreeWalk::Walk(const std::string& root, const struct stat& rootStat) {
    std::vector<Frame> stack;
    // With --follow a directory can be reached along several links; it is walked once.
    std::set<std::pair<dev_t, ino_t>> visited;

    // The listing threads are made once and read ahead for every directory named after the first:
    // made anew for each of the hundreds of folders a shell pattern names, they cost more than
    // the walk itself.
    if (!prefetch)
        prefetch = std::make_unique<ListingPrefetch>(options.listingThreads, 4 * size_t{options.listingThreads}, stop);
    ListingPrefetch& ahead = *prefetch;
    // Asks for the listings of the next directories of every frame, nearest first.
    auto readAhead = [&] {
        if (!ahead.Active()) return;
        for (size_t i = stack.size(); i-- > 0;) {
            Frame& f = stack[i];
            if (f.ahead < f.next) f.ahead = f.next;
            for (; f.ahead < f.entries.size(); ++f.ahead) {
                const Entry& e = f.entries[f.ahead];
                if (e.kind == Kind::kDirectory && !ahead.Request(Join(f.dir, e.name))) return;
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

    // Pushes a directory unless it is one of the directories being walked (a loop, through a
    // link or a bind mount) or, following links, one walked before. False when stopped.
    auto descend = [&](const std::string& dir, const struct stat& st) -> bool {
        // Taken out even when the directory is passed over, so it holds no room of the read-ahead.
        std::vector<Entry> early;
        int earlyError = 0;
        bool listed = ahead.Active() && ahead.Take(dir, early, earlyError);
        for (const Frame& f : stack) {
            if (f.device == st.st_dev && f.inode == st.st_ino) {
                warn("'" + dir + "' is not walked: it leads back to '" + f.dir + "'");
                return true;
            }
        }
        if (options.follow && !visited.insert({st.st_dev, st.st_ino}).second) return true;
        Frame frame;
        frame.dir = dir;
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        enter(dir);
        int error = earlyError;
        if (listed) {
            frame.entries = std::move(early);
        } else {
            error = ListDirectory(dir, frame.entries, stop);
        }
        if (stop && stop->load()) return false;
        // Reported once, where the directory stands; what could be listed is still walked.
        if (error != 0 && !submit(UnreadableDirectory(dir, error))) return false;
        stack.push_back(std::move(frame));
        readAhead();
        return true;
    };

    if (!descend(root, rootStat)) return false;
    while (!stack.empty()) {
        if (stop && stop->load()) return false;
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            readAhead();
            continue;
        }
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
            // waiting, and the line says why.
            if (!SubmitFile(top.dir, entry.name, false, false)) return false;
            continue;
        }
        std::string path = Join(top.dir, entry.name);
        struct stat st;
        bool haveStat = false;
        if (kind == Kind::kLink) {
            if (!options.follow) continue;
            if (stat(path.c_str(), &st) == 0) {
                haveStat = true;
                kind = S_ISDIR(st.st_mode) ? Kind::kDirectory : S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
            } else {
                kind = Kind::kOther;  // a dangling link: a movie name is reported as unreadable
            }
        }
        switch (kind) {
            case Kind::kDirectory:
                if (!haveStat && stat(path.c_str(), &st) != 0) {
                    int error = errno;
                    std::vector<Entry> unused;
                    int unusedError;
                    if (ahead.Active()) ahead.Take(path, unused, unusedError);  // frees its room
                    if (!submit(UnreadableDirectory(path, error))) return false;
                    break;
                }
                if (!descend(path, st)) return false;
                break;
            case Kind::kFile:
                if ((movieName || options.allFiles) && !SubmitFile(path, {}, false, false)) return false;
                break;
            case Kind::kLink:
            case Kind::kOther:
                // A link to a FIFO, a socket or a device, or a dangling one: judged only by a
                // movie name, like the entries themselves.
                if (movieName && !SubmitFile(path, {}, false, false)) return false;
                break;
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
