#pragma once
// Directories as a walk reads them: open one by its path or by its name inside an open parent,
// list its names with their kinds, tell which directory it is, and find out what a name inside it
// leads to. The walk above this is the same on every system; each system has its own side below
// (DirectoryPosix.cpp; on Windows a side of its own goes beside it).
//
// What every side keeps to, so that a walk gives the same lines everywhere:
//  - Errors are numbers of <cerrno> (ENOENT, EACCES, ENOTDIR, ELOOP, ENOMEM, ...), 0 for none;
//    a side maps the system's own codes onto them.
//  - A listing leaves out "." and "..", keeps hidden names, and is sorted by the bytes of the
//    names (UTF-8 on Windows), whatever order the system gave them in.
//  - A kind is what the entry itself is: a symbolic link (Windows: any reparse point, a junction
//    included) is kLink, never what it points to, unless the walk asks to follow it.
//  - An open directory is a handle the side owns; on Windows, where a directory is opened by its
//    path, the handle may simply hold the directory's full `\\?\` path.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EntryKind { kDirectory, kFile, kLink, kOther };

struct DirectoryEntry {
    std::string name;
    EntryKind kind;
};

// Which directory an open one is, to cut loops: the device and the file number (Windows: the
// volume serial number and the file index).
struct DirectoryIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirectoryIdentity& o) const { return device == o.device && inode == o.inode; }
    bool operator!=(const DirectoryIdentity& o) const { return !(*this == o); }
    bool operator<(const DirectoryIdentity& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// A path at least this long is not opened in one piece: the walk reaches it through its parent.
extern const size_t kLongestDirectoryPath;

// An open directory. Moves, never copies; closed by its end.
class OpenDirectory {
public:
    OpenDirectory() = default;
    ~OpenDirectory() { Close(); }
    OpenDirectory(OpenDirectory&& other) noexcept : handle(other.handle) { other.handle = kClosed; }
    OpenDirectory& operator=(OpenDirectory&& other) noexcept {
        if (this != &other) {
            Close();
            handle = other.handle;
            other.handle = kClosed;
        }
        return *this;
    }
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    bool IsOpen() const { return handle != kClosed; }
    void Close();

    // Opens the directory at `path` (a link there is followed). The error, or 0.
    int OpenPath(const std::string& path);
    // Opens the directory `name` inside `parent`; a link at `name` is followed only when `follow`.
    int OpenChild(const OpenDirectory& parent, const std::string& name, bool follow);
    // Opens the parent of `child` (its "..").
    int OpenParent(const OpenDirectory& child);
    int Identify(DirectoryIdentity& id) const;
    // Its entries, sorted, into `out`; the error that ended the listing early, or 0: what was read
    // until then is kept. Stops early, without an error, once `stop` is true.
    int List(std::vector<DirectoryEntry>& out, const std::atomic<bool>* stop) const;
    // What `name` inside it is once links are followed: kDirectory, kFile or kOther (a link that
    // leads nowhere, or anything that cannot be looked at, is kOther).
    EntryKind KindBehind(const std::string& name) const;

private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle = kClosed;
};

// Lists the directory at `path` as OpenDirectory::List does, and says which directory was listed.
int ListDirectoryAtPath(const std::string& path, std::vector<DirectoryEntry>& out, DirectoryIdentity& id,
                        const std::atomic<bool>* stop);
// True when `path` leads to a directory (links followed).
bool IsDirectoryPath(const std::string& path);
