// The Windows side of Directory.h: a directory is held open by a handle (so that it stays the
// same directory while the walk is below it) together with its full path in the long form, through
// which its entries are listed (FindFirstFileExW) and opened at any depth and length.
#if defined(_WIN32)
#include <cerrno>
#include <new>
#include "Directory.h"
#include "Utf.h"
#include "WinApi.h"
#include "WinNames.h"

// With the long form a path may hold up to 32,767 units.
const size_t kLongestDirectoryPath = 32767;

namespace {
struct WinDirectory {
    std::u16string path;  // the long form, no backslash at the end but at a drive's root
    void* handle = nullptr;
};

WinDirectory* Of(intptr_t handle) { return reinterpret_cast<WinDirectory*>(handle); }
const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Opens the directory at the long-form `path`: a link there is followed unless `follow` is false,
// when it is refused with ELOOP, as a symbolic link is on other systems.
int OpenAt(const std::u16string& path, bool follow, WinDirectory*& out) {
    out = nullptr;
    const unsigned long flags = kFileFlagBackupSemantics | (follow ? 0 : kFileFlagOpenReparsePoint);
    void* h = CreateFileW(Wide(path), 0, kFileShareRead | kFileShareWrite | kFileShareDelete, nullptr, kOpenExisting,
                          flags, nullptr);
    if (IsInvalidHandle(h)) return ErrnoOfWindowsError(GetLastError());
    WinAttributeTagInfo info{};
    if (!GetFileInformationByHandleEx(h, kFileAttributeTagInfo, &info, sizeof info)) {
        const int error = ErrnoOfWindowsError(GetLastError());
        CloseHandle(h);
        return error;
    }
    int error = 0;
    if (!follow && KindOfListedEntry(info.fileAttributes, info.reparseTag) == EntryKind::kLink) {
        error = ELOOP;
    } else if ((info.fileAttributes & kFileAttributeDirectory) == 0) {
        error = ENOTDIR;
    }
    WinDirectory* dir = error ? nullptr : new (std::nothrow) WinDirectory;
    if (!error && dir) {
        try {
            dir->path = path;
        } catch (...) {
            delete dir;
            dir = nullptr;
        }
    }
    if (!error && !dir) error = ENOMEM;
    if (error) {
        CloseHandle(h);
        return error;
    }
    dir->handle = h;
    out = dir;
    return 0;
}

int Identity(void* h, DirectoryIdentity& id) {
    WinFileInformation info{};
    if (!GetFileInformationByHandle(h, &info)) return ErrnoOfWindowsError(GetLastError());
    // After the attributes and three times: the volume's serial number, the size, the number of
    // links, then the file index, high and low.
    id.device = info.rest[6];
    id.inode = (static_cast<uint64_t>(info.rest[10]) << 32) | info.rest[11];
    return 0;
}

int ListAt(const std::u16string& dir, std::vector<DirectoryEntry>& out, const std::atomic<bool>* stop) {
    void* find = nullptr;
    WinFindData data{};
    try {
        find = FindFirstFileExW(Wide(JoinLongPath(dir, u"*")), kFindExInfoBasic, &data, kFindExSearchNameMatch, nullptr,
                                kFindFirstExLargeFetch);
    } catch (...) {
        return ENOMEM;
    }
    if (IsInvalidHandle(find)) {
        const unsigned long code = GetLastError();
        // A drive's root with nothing in it has not even "." and "..".
        return code == kErrorFileNotFound ? 0 : ErrnoOfWindowsError(code);
    }
    int error = 0;
    try {
        do {
            if (stop && stop->load()) break;
            const char16_t* name = reinterpret_cast<const char16_t*>(data.fileName);
            if (name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0))) continue;
            out.push_back({Utf16ToUtf8(name, sizeof data.fileName / sizeof data.fileName[0]),
                           KindOfListedEntry(data.fileAttributes, data.reparseTag)});
        } while (FindNextFileW(find, &data));
        if (!(stop && stop->load())) {
            const unsigned long code = GetLastError();
            if (code != kErrorNoMoreFiles) error = ErrnoOfWindowsError(code);
        }
    } catch (...) {  // out of memory in a huge directory: what was read is kept
        error = ENOMEM;
    }
    FindClose(find);
    SortEntriesByName(out);
    return error;
}
}  // namespace

void OpenDirectory::Close() {
    if (handle == kClosed) return;
    WinDirectory* dir = Of(handle);
    CloseHandle(dir->handle);
    delete dir;
    handle = kClosed;
}

int OpenDirectory::OpenPath(const std::string& path) {
    Close();
    WinDirectory* dir = nullptr;
    std::u16string full;
    try {
        full = SystemPathOf(path);
    } catch (...) {
        return ENOMEM;
    }
    if (full.empty()) return ENOENT;
    if (const int error = OpenAt(full, true, dir)) return error;
    handle = reinterpret_cast<intptr_t>(dir);
    return 0;
}

int OpenDirectory::OpenChild(const OpenDirectory& parent, const std::string& name, bool follow) {
    Close();
    if (!parent.IsOpen()) return EBADF;
    WinDirectory* dir = nullptr;
    int error;
    try {
        error = OpenAt(JoinLongPath(Of(parent.handle)->path, Utf8ToUtf16(name)), follow, dir);
    } catch (...) {
        return ENOMEM;
    }
    if (error) return error;
    handle = reinterpret_cast<intptr_t>(dir);
    return 0;
}

int OpenDirectory::OpenParent(const OpenDirectory& child) {
    Close();
    if (!child.IsOpen()) return EBADF;
    WinDirectory* dir = nullptr;
    int error;
    try {
        error = OpenAt(ParentOfLongPath(Of(child.handle)->path), true, dir);
    } catch (...) {
        return ENOMEM;
    }
    if (error) return error;
    handle = reinterpret_cast<intptr_t>(dir);
    return 0;
}

int OpenDirectory::Identify(DirectoryIdentity& id) const {
    if (!IsOpen()) return EBADF;
    return Identity(Of(handle)->handle, id);
}

int OpenDirectory::List(std::vector<DirectoryEntry>& out, const std::atomic<bool>* stop) const {
    if (!IsOpen()) return EBADF;
    return ListAt(Of(handle)->path, out, stop);
}

EntryKind OpenDirectory::KindBehind(const std::string& name) const {
    if (!IsOpen()) return EntryKind::kOther;
    void* h;
    try {
        const std::u16string path = JoinLongPath(Of(handle)->path, Utf8ToUtf16(name));
        h = CreateFileW(Wide(path), 0, kFileShareRead | kFileShareWrite | kFileShareDelete, nullptr, kOpenExisting,
                        kFileFlagBackupSemantics, nullptr);
    } catch (...) {
        return EntryKind::kOther;
    }
    if (IsInvalidHandle(h)) return EntryKind::kOther;  // a link that leads nowhere
    WinFileInformation info{};
    EntryKind kind = EntryKind::kOther;
    if (GetFileInformationByHandle(h, &info)) {
        kind = (info.fileAttributes & kFileAttributeDirectory) != 0 ? EntryKind::kDirectory
               : GetFileType(h) == kFileTypeDisk                    ? EntryKind::kFile
                                                                    : EntryKind::kOther;
    }
    CloseHandle(h);
    return kind;
}

int ListDirectoryAtPath(const std::string& path, std::vector<DirectoryEntry>& out, DirectoryIdentity& id,
                        const std::atomic<bool>* stop) {
    OpenDirectory dir;
    if (const int error = dir.OpenPath(path)) return error;
    if (const int error = dir.Identify(id)) return error;
    return dir.List(out, stop);
}

bool IsDirectoryPath(const std::string& path) {
    OpenDirectory dir;
    return dir.OpenPath(path) == 0;
}
#endif
