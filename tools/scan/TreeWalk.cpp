#include "TreeWalk.h"
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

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
// early (0 when none); what was read until then is kept.
int ListDirectory(const std::string& dir, std::vector<Entry>& out, const std::atomic<bool>* stop) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    int error = 0;
    if (ec) {
        error = ec.value();
    } else {
        // Each entry's path is the directory's followed by a separator and the name.
        size_t prefix = std::string::npos;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (stop && stop->load()) break;
            const fs::directory_entry& e = *it;
            const std::string& full = e.path().native();
            if (prefix == std::string::npos) prefix = full.size() - e.path().filename().native().size();
            std::error_code kindError;
            Kind kind = Kind::kOther;
            if (e.is_symlink(kindError)) {
                kind = Kind::kLink;
            } else if (e.is_directory(kindError)) {
                kind = Kind::kDirectory;
            } else if (e.is_regular_file(kindError)) {
                kind = Kind::kFile;
            }
            out.push_back({full.substr(prefix), kind});
        }
        if (ec) error = ec.value();
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return error;
}

ScanJob UnreadableDirectory(const std::string& path, int error) {
    ScanJob job;
    job.path = path;
    job.known = true;
    job.result.status = ScanStatus::kUnreadable;
    job.result.error = error;
    return job;
}
}  // namespace

TreeWalk::TreeWalk(const WalkOptions& o, Submit s, Warn w, Enter e, const std::atomic<bool>* stopFlag)
    : options(o), submit(std::move(s)), warn(std::move(w)), enter(std::move(e)), stop(stopFlag) {}

bool TreeWalk::Named(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Walk(path, st);
    // Anything else, a missing path too, goes to a worker, whose open says what it is.
    return SubmitFile(path, false, false);
}

bool TreeWalk::Listed(const std::string& path) {
    bool movieName = HasMovieExtension(BaseName(path));
    if (!movieName && !options.allFiles) return true;
    return SubmitFile(path, true, !movieName);
}

bool TreeWalk::SubmitFile(const std::string& path, bool skipDirectory, bool skipNotRegular) {
    ScanJob job;
    job.path = path;
    job.skipDirectory = skipDirectory;
    job.skipNotRegular = skipNotRegular;
    return submit(std::move(job));
}

bool TreeWalk::Walk(const std::string& root, const struct stat& rootStat) {
    std::vector<Frame> stack;
    // With --follow a directory can be reached along several links; it is walked once.
    std::set<std::pair<dev_t, ino_t>> visited;

    // Pushes a directory unless it is one of the directories being walked (a loop, through a
    // link or a bind mount) or, following links, one walked before. False when stopped.
    auto descend = [&](const std::string& dir, const struct stat& st) -> bool {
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
        int error = ListDirectory(dir, frame.entries, stop);
        if (stop && stop->load()) return false;
        // Reported once, where the directory stands; what could be listed is still walked.
        if (error != 0 && !submit(UnreadableDirectory(dir, error))) return false;
        stack.push_back(std::move(frame));
        return true;
    };

    if (!descend(root, rootStat)) return false;
    while (!stack.empty()) {
        if (stop && stop->load()) return false;
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& entry = top.entries[top.next++];
        bool movieName = HasMovieExtension(entry.name);
        Kind kind = entry.kind;
        // Most names of a library are passed over; they need no path.
        if (!movieName && (kind == Kind::kOther || (kind == Kind::kFile && !options.allFiles) ||
                           (kind == Kind::kLink && !options.follow)))
            continue;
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
                    if (!submit(UnreadableDirectory(path, errno))) return false;
                    break;
                }
                if (!descend(path, st)) return false;
                break;
            case Kind::kFile:
                if ((movieName || options.allFiles) && !SubmitFile(path, false, false)) return false;
                break;
            case Kind::kLink:
            case Kind::kOther:
                // FIFOs, sockets and devices are judged only by a movie name; the open refuses
                // them without waiting, and the line says why.
                if (movieName && !SubmitFile(path, false, false)) return false;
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
