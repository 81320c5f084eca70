#include "FileIO.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include "Utf.h"
#include "WinNames.h"

#if defined(_WIN32)
#include "WinApi.h"
#endif

#if defined(_WIN32)
namespace {
// The Windows error an errno of a failed open or read stands for: the one it was mapped from
// (ErrnoOfWindowsError), so that the reason is given in the system's own words. 0 for the few
// the mapping does not come from.
unsigned long WindowsErrorOf(int error) {
    switch (error) {
        case ENOENT: return kErrorFileNotFound;
        case EACCES: return kErrorAccessDenied;
        case EBUSY: return kErrorSharingViolation;
        case EMFILE: return kErrorTooManyOpenFiles;
        case ENOMEM: return kErrorNotEnoughMemory;
        case EINVAL: return kErrorInvalidParameter;
        case ENAMETOOLONG: return kErrorFilenameExceedsRange;
        case ENOTDIR: return kErrorDirectory;
        case EILSEQ: return kErrorNoUnicodeTranslation;
        case ELOOP: return kErrorCantResolveFilename;
        default: return 0;
    }
}

// The system's message for a Windows error, without its line break; false when it has none.
bool WindowsErrorTextInto(unsigned long code, char* out, size_t size) {
    wchar_t wide[512];
    unsigned long n = FormatMessageW(kFormatMessageFromSystem | kFormatMessageIgnoreInserts, nullptr, code, 0, wide,
                                     sizeof wide / sizeof wide[0], nullptr);
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ')) --n;
    if (n == 0) return false;
    const std::string text = Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide), n);
    size_t keep = std::min(text.size(), size - 1);
    // Cut at a character's start.
    while (keep < text.size() && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(out, text.data(), keep);
    out[keep] = '\0';
    return true;
}
}  // namespace

const char* OpenErrorText(int error) {
    thread_local char text[256];
    OpenErrorTextInto(error, text, sizeof text);
    return text;
}
#else
const char* OpenErrorText(int error) {
    if (error == kErrorNotRegularFile) return "not a regular file";
    return error ? std::strerror(error) : "unknown error";
}
#endif

namespace {
// strerror_r comes in two forms; either gives the text in `buf` or points at its own.
[[maybe_unused]] const char* ErrorResult(int r, const char* buf) { return r == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* ErrorResult(const char* r, const char*) { return r; }
}  // namespace

void OpenErrorTextInto(int error, char* out, size_t size) {
    if (!out || size == 0) return;
    char buf[256] = "";
    const char* text;
    if (error == kErrorNotRegularFile) {
        text = "not a regular file";
    } else if (error == 0) {
        text = "unknown error";
    } else {
#if defined(_WIN32)
        const unsigned long code = WindowsErrorOf(error);
        if (code != 0 && WindowsErrorTextInto(code, out, size)) return;
        text = strerror_s(buf, sizeof buf, error) == 0 ? buf : "unknown error";
#else
        text = ErrorResult(strerror_r(error, buf, sizeof buf), buf);
#endif
    }
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

#if defined(_WIN32)
int ErrnoOfWindowsError(unsigned long error) {
    switch (error) {
        case kErrorFileNotFound:
        case kErrorPathNotFound:
        case kErrorInvalidName:
        case kErrorBadNetPath:
        case kErrorBadNetName: return ENOENT;
        case kErrorAccessDenied: return EACCES;
        // Another program holds the file open without sharing it, or has locked its bytes.
        case kErrorSharingViolation:
        case kErrorLockViolation: return EBUSY;
        case kErrorTooManyOpenFiles: return EMFILE;
        case kErrorNotEnoughMemory:
        case kErrorOutOfMemory: return ENOMEM;
        case kErrorInvalidParameter: return EINVAL;
        case kErrorFilenameExceedsRange: return ENAMETOOLONG;
        case kErrorDirectory: return ENOTDIR;
        case kErrorCantResolveFilename: return ELOOP;
        default: return EIO;
    }
}

std::u16string SystemPathOf(const std::string& path) {
    const std::u16string wide = Utf8ToUtf16(path);
    if (wide.empty()) return wide;
    std::u16string full(wide.size() + 300, u'\0');
    for (int tries = 0; tries < 3; ++tries) {
        const unsigned long n =
            GetFullPathNameW(reinterpret_cast<const wchar_t*>(wide.c_str()), static_cast<unsigned long>(full.size()),
                             reinterpret_cast<wchar_t*>(&full[0]), nullptr);
        if (n == 0) return wide;  // the open says what is wrong with it
        if (n < full.size()) {
            full.resize(n);
            return LongPathForm(full);
        }
        full.assign(n + 1, u'\0');  // the directory grew meanwhile, or the first room was short
    }
    return wide;
}

namespace {

bool OpenWide(const char16_t* path, NativeFile& file, const OpenOptions& options) {
    file.handle = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    // char16_t and wchar_t are both UTF-16 code units on Windows. Refusing a link, the reparse
    // point itself is opened, and then refused when it is one.
    const unsigned long flags = kFileAttributeNormal | (options.refuseLink ? kFileFlagOpenReparsePoint : 0);
    void* h = CreateFileW(reinterpret_cast<const wchar_t*>(path), kGenericRead, kFileShareRead | kFileShareWrite,
                          nullptr, kOpenExisting, flags, nullptr);
    if (IsInvalidHandle(h)) {
        errno = ErrnoOfWindowsError(GetLastError());
        return false;
    }
    WinAttributeTagInfo tag{};
    if (options.refuseLink && GetFileInformationByHandleEx(h, kFileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.fileAttributes & kFileAttributeReparsePoint) != 0) {
        CloseHandle(h);
        // A link (a symbolic link, a junction) is refused. Another reparse point (the placeholder
        // of a file kept in the cloud, a deduplicated file) is the file itself, opened as usual.
        if (KindOfListedEntry(tag.fileAttributes, tag.reparseTag) == EntryKind::kLink) {
            errno = ELOOP;
            return false;
        }
        return OpenWide(path, file, {});
    }
    // A pipe, a console or a device could block a read or never end.
    if (GetFileType(h) != kFileTypeDisk) {
        CloseHandle(h);
        errno = kErrorNotRegularFile;
        return false;
    }
    file.handle = reinterpret_cast<intptr_t>(h);
    return true;
}
}  // namespace

bool OpenFileForSharedRead(const char16_t* path, NativeFile& file) { return OpenWide(path, file, {}); }

bool OpenNativeFileForSharedRead(const char* path, NativeFile& file, const OpenOptions& options) {
    file.handle = -1;
    file.sizeAtOpen = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    // Any length opens: the long form of the full path.
    const std::u16string wide = SystemPathOf(path);
    return OpenWide(wide.c_str(), file, options);
}

void CloseNativeFile(NativeFile& file) {
    if (!file.IsOpen()) return;
    CloseHandle(reinterpret_cast<void*>(file.handle));
    file.handle = -1;
}

int64_t NativeFileSize(NativeFile file) {
    int64_t size = 0;
    if (!file.IsOpen()) {
        errno = EBADF;
        return -1;
    }
    // A handle handed in from outside may be a pipe or a console, whose reads could block.
    if (GetFileType(reinterpret_cast<void*>(file.handle)) != kFileTypeDisk) {
        errno = kErrorNotRegularFile;
        return -1;
    }
    if (!GetFileSizeEx(reinterpret_cast<void*>(file.handle), &size)) {
        errno = ErrnoOfWindowsError(GetLastError());
        return -1;
    }
    return size;
}

int64_t ReadNativeFileAt(NativeFile file, void* buffer, int64_t count, int64_t offset) {
    if (!file.IsOpen() || count <= 0 || offset < 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const unsigned long ask = left > 0x40000000 ? 0x40000000ul : static_cast<unsigned long>(left);
        WinOverlapped at{};
        const uint64_t where = static_cast<uint64_t>(offset + done);
        at.offset = static_cast<unsigned long>(where);
        at.offsetHigh = static_cast<unsigned long>(where >> 32);
        unsigned long got = 0;
        if (!ReadFile(reinterpret_cast<void*>(file.handle), out + done, ask, &got, &at)) {
            if (GetLastError() == kErrorHandleEof) break;
            return done ? done : -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
// A directory on the way to a long path: Linux opens it for looking names up only, which needs
// no right to list it, as an ordinary open of the whole path does not.
#if defined(O_PATH)
constexpr int kLookUpOnly = O_PATH;
#else
constexpr int kLookUpOnly = O_RDONLY;
#endif

// Where the last name of `path` is looked up: the current directory and `path` itself when the
// path is short enough for one open, else a directory opened a piece at a time (each piece shorter
// than PATH_MAX, cut at a slash) and the rest. Owns that directory.
struct Lookup {
    int dir = AT_FDCWD;
    const char* rest = nullptr;
    ~Lookup() {
        if (dir >= 0) close(dir);
    }
    bool Resolve(const char* path, bool longPaths) {
        rest = path;
        if (!longPaths || std::strlen(path) < PATH_MAX) return true;
        if (*rest == '/') {
            dir = open("/", kLookUpOnly | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0) return false;
            while (*rest == '/') ++rest;
        }
        while (std::strlen(rest) >= PATH_MAX) {
            size_t cut = PATH_MAX - 1;
            while (cut > 0 && rest[cut] != '/') --cut;
            if (cut == 0) {  // one name longer than any the system holds
                errno = ENAMETOOLONG;
                return false;
            }
            const std::string piece(rest, cut);
            const int next = openat(dir, piece.c_str(), kLookUpOnly | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) return false;
            if (dir >= 0) close(dir);
            dir = next;
            rest += cut;
            while (*rest == '/') ++rest;
        }
        return true;
    }
};

bool OpenPosix(const char* path, NativeFile& file, const OpenOptions& options, bool longPaths) {
    file.handle = -1;
    file.sizeAtOpen = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    Lookup at;
    if (!at.Resolve(path, longPaths)) return false;
    // POSIX has no share modes: every open is shared. O_NONBLOCK keeps a FIFO without a writer
    // from holding the open; what is not a regular file is then refused.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (options.refuseLink ? O_NOFOLLOW : 0);
    int fd = openat(at.dir, at.rest, flags);
    struct stat st;
    if (fd < 0) {
        // A socket, or a device without a driver, fails the open itself; name what it is.
        int error = errno;
        const int statFlags = options.refuseLink ? AT_SYMLINK_NOFOLLOW : 0;
        if ((error == ENXIO || error == ENODEV) && fstatat(at.dir, at.rest, &st, statFlags) == 0 &&
            !S_ISREG(st.st_mode)) {
            error = kErrorNotRegularFile;
        }
        errno = error;
        return false;
    }
    const bool known = fstat(fd, &st) == 0;  // a failed fstat leaves `st` unset: its error is the reason
    if (!known || !S_ISREG(st.st_mode)) {
        int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
        close(fd);
        errno = error;
        return false;
    }
    file.handle = fd;
    file.sizeAtOpen = static_cast<int64_t>(st.st_size);
    return true;
}
}  // namespace

bool OpenNativeFileForSharedRead(const char* path, NativeFile& file, const OpenOptions& options) {
    return OpenPosix(path, file, options, true);
}

bool OpenFileForSharedRead(const char16_t* path, NativeFile& file) {
    file.handle = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    std::string utf8;
    if (!Utf16ToUtf8Strict(path, utf8)) {
        errno = EILSEQ;
        return false;
    }
    // The export's paths are opened in one piece, as the system opens them.
    return OpenPosix(utf8.c_str(), file, {}, false);
}

void CloseNativeFile(NativeFile& file) {
    if (!file.IsOpen()) return;
    close(static_cast<int>(file.handle));
    file.handle = -1;
    file.sizeAtOpen = -1;
}

int64_t NativeFileSize(NativeFile file) {
    struct stat st;
    if (!file.IsOpen()) {
        errno = EBADF;
        return -1;
    }
    if (fstat(static_cast<int>(file.handle), &st) != 0) return -1;  // errno from fstat
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

int64_t ReadNativeFileAt(NativeFile file, void* buffer, int64_t count, int64_t offset) {
    if (!file.IsOpen() || count <= 0 || offset < 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const size_t ask = left > 0x40000000 ? size_t{0x40000000} : static_cast<size_t>(left);
        ssize_t got = pread(static_cast<int>(file.handle), out + done, ask, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done ? done : -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}
#endif
