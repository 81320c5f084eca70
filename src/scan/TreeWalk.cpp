#include "TreeWalk.h"
#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <set>
#include <utility>
#include <vector>
#include "Directory.h"
#include "InputWait.h"
#include "MovieNames.h"
#include "Threads.h"
#include "Waiting.h"

namespace {
using Kind = EntryKind;
using Entry = DirectoryEntry;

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
    DirectoryIdentity id;
    // Open while entries below it are still to be opened through it; see the walk below.
    OpenDirectory dir;
};

// A list entry longer than this cannot name a file the system opens; it is cut there.
constexpr size_t kMaxListEntry = 1 << 16;
// Directories the walk holds open at most beside its root: a chain of any depth is walked with
// this many open, the others reopened when the walk comes back to them.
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

}  // namespace

// Reads the listings of the directories the walk will enter next on threads of its own: reading
// and sorting a directory is most of the walk's cost, and the walk alone feeds every worker.
// At most `limit` listings are read ahead, so memory stays bounded.
class ListingPrefetch {
public:
    ListingPrefetch(unsigned threads, size_t limitCount, const std::atomic<bool>* stopFlag)
        : limit(limitCount), stop(stopFlag) {
        // Fewer threads, or none: the walk lists what is not read ahead.
        try {
            workers.reserve(threads);
            for (unsigned i = 0; i < threads; ++i) {
                workers.emplace_back();
                if (!workers.back().Start(WorkOn, this)) {
                    workers.pop_back();
                    break;
                }
            }
        } catch (...) {}
    }
    ~ListingPrefetch() {
        {
            WaitLock lock(mutex);
            quit = true;
        }
        ready.NotifyAll();
        for (PlatformThread& t : workers) t.Join();
    }
    bool Active() const { return !workers.empty(); }
    bool Request(std::string dir) {
        // A path the system cannot open in one piece is listed by the walk, through its parent.
        if (dir.size() >= kLongestDirectoryPath) return true;
        WaitLock lock(mutex);
        if (items.size() >= limit) return false;
        items.push_back(Item{std::move(dir), {}, 0, {}, false, false});
        ready.NotifyOne();
        return true;
    }
    // The listing of `dir` when it was asked for (waiting for it if it is being read), with the
    // directory it was read from; false when it was not, and the walk reads it itself.
    bool Take(std::string_view dir, std::vector<Entry>& out, int& error, DirectoryIdentity& id) {
        WaitLock lock(mutex);
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->dir != dir) continue;
            if (!it->started) {
                items.erase(it);
                return false;
            }
            // Items are only removed here, on the walk's thread, so `it` stays valid meanwhile.
            done.Wait(mutex, [&] { return it->finished; });
            out = std::move(it->entries);
            error = it->error;
            id = it->id;
            items.erase(it);
            return true;
        }
        return false;
    }
    // Gives back the room of a listing that will not be used.
    void Drop(std::string_view dir) {
        std::vector<Entry> unused;
        int error;
        DirectoryIdentity id;
        if (Active()) Take(dir, unused, error, id);
    }

private:
    struct Item {
        std::string dir;
        std::vector<Entry> entries;
        int error;
        DirectoryIdentity id;
        bool started;
        bool finished;
    };
    static void WorkOn(void* self) { static_cast<ListingPrefetch*>(self)->Work(); }
    void Work() {
        mutex.Lock();
        for (;;) {
            Item* next = nullptr;
            ready.Wait(mutex, [&] {
                if (quit) return true;
                for (Item& item : items) {
                    if (!item.started) {
                        next = &item;
                        return true;
                    }
                }
                return false;
            });
            if (quit) break;
            next->started = true;
            std::string dir;
            std::vector<Entry> entries;
            DirectoryIdentity id;
            int error = ENOMEM;  // no memory for the path: the walk is told so where it stands
            bool copied = false;
            try {
                dir = next->dir;
                copied = true;
            } catch (...) {}
            mutex.Unlock();
            if (copied) error = ListDirectoryAtPath(dir, entries, id, stop);
            mutex.Lock();
            // The walk waits for a started item before taking it out, so `next` is still there.
            next->entries = std::move(entries);
            next->error = error;
            next->id = id;
            next->finished = true;
            done.NotifyAll();
        }
        mutex.Unlock();
    }

    size_t limit;
    const std::atomic<bool>* stop;
    WaitMutex mutex;
    WaitCondition ready;
    WaitCondition done;
    std::list<Item> items;  // a list: an item stays in place while others come and go
    bool quit = false;
    std::vector<PlatformThread> workers;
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

bool SameDirectory(const OpenDirectory& dir, const DirectoryIdentity& id) {
    DirectoryIdentity now;
    return dir.Identify(now) == 0 && now == id;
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
        if (IsDirectoryPath(path)) {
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

// The walk goes down through open directories: each directory is opened inside its parent and
// listed through what is open, so its depth is not bounded by the longest path the system opens,
// and no full path is looked up again level by level. Only the lines need the full path. At most kMaxOpenDirectories directories stay open besides the root;
// coming back to one that was closed, the walk reopens it through the child it leaves ("..")
// or, where that leads elsewhere (a followed link), by its names from the nearest open directory
// above it, and checks each time that it is the directory it walked.
bool TreeWalk::Walk(const std::string& root) {
    std::vector<Frame> stack;
    std::string path;               // the path of the top frame
    std::deque<size_t> openFrames;  // the frames above the root held open, shallowest first
    // The directories being walked, against loops (through a link or a bind mount); with --follow
    // a directory can also be reached along several links, and is walked once.
    std::set<DirectoryIdentity> onStack;
    std::set<DirectoryIdentity> visited;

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
    auto closeFrame = [&](Frame& f) { f.dir.Close(); };
    // Keeps the top frame (just opened) within the limit of open directories.
    auto keepOpen = [&] {
        openFrames.push_back(stack.size() - 1);
        if (openFrames.size() <= kMaxOpenDirectories) return;
        closeFrame(stack[openFrames.front()]);
        openFrames.pop_front();
    };
    // The open directory of frame `i`, reopened when it was closed; null with `error` set when the
    // directory is gone or another one stands where it was.
    auto directory = [&](size_t i, int& error) -> const OpenDirectory* {
        if (stack[i].dir.IsOpen()) return &stack[i].dir;
        size_t j = i;
        while (!stack[j].dir.IsOpen()) --j;  // the root is always open
        const OpenDirectory* from = &stack[j].dir;
        OpenDirectory current;
        for (size_t k = j + 1; k <= i; ++k) {
            const Frame& f = stack[k];
            const std::string name(path, f.nameStart, f.pathLength - f.nameStart);
            OpenDirectory next;
            error = next.OpenChild(*from, name, options.follow);
            if (error != 0) return nullptr;
            if (!SameDirectory(next, f.id)) {
                error = ENOENT;
                return nullptr;
            }
            current = std::move(next);
            from = &current;
        }
        stack[i].dir = std::move(current);
        if (i + 1 == stack.size()) keepOpen();
        return &stack[i].dir;
    };
    // Goes back to the frame below the top, reopening it through ".." of the top while it is still
    // open when more of its entries are to be opened.
    auto pop = [&] {
        Frame& done = stack.back();
        onStack.erase(done.id);
        if (stack.size() >= 2) {
            Frame& below = stack[stack.size() - 2];
            if (!below.dir.IsOpen() && done.dir.IsOpen() && below.next < below.lastNeed) {
                OpenDirectory up;
                if (up.OpenParent(done.dir) == 0 && SameDirectory(up, below.id)) below.dir = std::move(up);
            }
        }
        if (done.dir.IsOpen() && !openFrames.empty() && openFrames.back() == stack.size() - 1) openFrames.pop_back();
        closeFrame(done);
        stack.pop_back();
        if (!stack.empty()) {
            path.resize(stack.back().pathLength);
            if (stack.size() > 1 && stack.back().dir.IsOpen() &&
                (openFrames.empty() || openFrames.back() != stack.size() - 1))
                keepOpen();
        }
    };

    // Enters the directory open as `dir` at `path`, unless it is one of the directories being
    // walked or, following links, one walked before. False when stopped.
    auto descend = [&](OpenDirectory&& dir, size_t nameStart) -> bool {
        const std::string_view dirPath = path;
        // Taken out even when the directory is passed over, so it holds no room of the read-ahead.
        std::vector<Entry> early;
        int earlyError = 0;
        DirectoryIdentity earlyId;
        bool listed = ahead.Active() && ahead.Take(dirPath, early, earlyError, earlyId);
        DirectoryIdentity id;
        if (const int error = dir.Identify(id)) return submit(UnreadableDirectory(dirPath, error));
        if (onStack.count(id)) {
            for (const Frame& f : stack) {
                if (f.id == id) {
                    warn("'" + std::string(dirPath) + "' is not walked: it leads back to '" + std::string(frameDir(f)) +
                             "'",
                         std::string(dirPath));
                    break;
                }
            }
            return true;
        }
        if (options.follow && !visited.insert(id).second) return true;
        Frame frame;
        frame.pathLength = path.size();
        frame.nameStart = nameStart;
        frame.id = id;
        enter(std::string(dirPath));
        int error = earlyError;
        // A listing read ahead by its path is used when it was read from this very directory.
        if (listed && earlyId == id) {
            frame.entries = std::move(early);
        } else {
            frame.entries.clear();
            error = dir.List(frame.entries, stop);
        }
        if (stop && stop->load()) return false;
        // Reported once, where the directory stands; what could be listed is still walked.
        if (error != 0 && !submit(UnreadableDirectory(dirPath, error))) return false;
        for (size_t i = frame.entries.size(); i-- > 0;) {
            const Kind kind = frame.entries[i].kind;
            if (kind == Kind::kDirectory || (kind == Kind::kLink && options.follow)) {
                frame.lastNeed = i + 1;
                break;
            }
        }
        onStack.insert(id);
        const bool root = stack.empty();
        // Kept open only where entries are opened through it: its files are opened by their paths.
        if (frame.lastNeed > 0 || root) frame.dir = std::move(dir);
        stack.push_back(std::move(frame));
        if (!root && stack.back().dir.IsOpen()) keepOpen();
        readAhead();
        return true;
    };

    path = root;
    {
        OpenDirectory dir;
        if (const int error = dir.OpenPath(root)) {
            ahead.Drop(root);
            return submit(UnreadableDirectory(root, error));
        }
        if (!descend(std::move(dir), 0)) return false;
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
        int parentError = 0;
        const OpenDirectory* parent = directory(topIndex, parentError);
        const size_t nameStart = path.size() + (path.empty() || path.back() != '/' ? 1 : 0);
        std::string childPath = Join(path, name);
        if (kind == Kind::kLink) {
            // A dangling link is kOther: a movie name is reported as unreadable.
            kind = parent ? parent->KindBehind(name) : Kind::kOther;
        }
        bool going = true;
        switch (kind) {
            case Kind::kDirectory: {
                OpenDirectory dir;
                const int error = parent ? dir.OpenChild(*parent, name, options.follow) : parentError;
                if (error != 0) {
                    ahead.Drop(childPath);  // frees its room
                    going = submit(UnreadableDirectory(childPath, error));
                    break;
                }
                path = std::move(childPath);
                going = descend(std::move(dir), nameStart);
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

bool ReadPathList(NativeFile list, char delimiter, const std::function<bool(const std::string&)>& each, int& error,
                  const std::atomic<bool>* stop, const std::function<void()>& beforeWait) {
    error = 0;
    std::string entry;
    char buf[1 << 15];
    // What was found so far goes to the workers while the list waits for more.
    auto callBeforeWait = [](void* user) { (*static_cast<const std::function<void()>*>(user))(); };
    for (;;) {
        const int64_t n = ReadWhenReady(list, buf, sizeof buf, stop, beforeWait ? +callBeforeWait : nullptr,
                                        const_cast<std::function<void()>*>(&beforeWait), error);
        if (n < 0) return false;
        if (n == 0) break;
        for (int64_t i = 0; i < n; ++i) {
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
