#include "FileIO.h"
#include <cerrno>
#include <cstring>
#include <string>
#include "Utf.h"

const char* OpenErrorText(int error) {
    if (error == kErrorNotRegularFile) return "not a regular file";
    return error ? std::strerror(error) : "unknown error";
}

namespace {
// strerror_r comes in two forms; either gives the text in `buf` or points at its own.
[[maybe_unused]] const char* ErrorResult(int r, const char* buf) { return r == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* ErrorResult(const char* r, const char*) { return r; }
}  // namespace

void OpenErrorTextInto(int error, char* out, size_t size) {
    if (!out || size == 0) return;
    char buf[256] = "";
    const char* text;
    if (error == kErrorNotRegularFile || error == 0) {
        text = OpenErrorText(error);
    } else {
#if defined(_WIN32)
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
#include "WinApi.h"

namespace {
int ErrnoOfWindowsError(unsigned long error) {
    switch (error) {
        case kErrorFileNotFound:
        case kErrorPathNotFound:
        case kErrorInvalidName: return ENOENT;
        case kErrorAccessDenied:
        case kErrorSharingViolation: return EACCES;
        default: return EIO;
    }
}
}  // namespace

bool OpenFileForSharedRead(const char16_t* path, NativeFile& file) {
    file.handle = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    // char16_t and wchar_t are both UTF-16 code units on Windows.
    void* h = CreateFileW(reinterpret_cast<const wchar_t*>(path), kGenericRead, kFileShareRead | kFileShareWrite,
                          nullptr, kOpenExisting, kFileAttributeNormal, nullptr);
    if (IsInvalidHandle(h)) {
        errno = ErrnoOfWindowsError(GetLastError());
        return false;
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

bool OpenNativeFileForSharedRead(const char* path, NativeFile& file) {
    file.handle = -1;
    file.sizeAtOpen = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    std::u16string wide = Utf8ToUtf16(path);
    return OpenFileForSharedRead(wide.c_str(), file);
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
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

bool OpenNativeFileForSharedRead(const char* path, NativeFile& file) {
    file.handle = -1;
    file.sizeAtOpen = -1;
    if (!path) {
        errno = EINVAL;
        return false;
    }
    // POSIX has no share modes: every open is shared. O_NONBLOCK keeps a FIFO without a writer
    // from holding the open; what is not a regular file is then refused.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0) {
        // A socket, or a device without a driver, fails the open itself; name what it is.
        int error = errno;
        if ((error == ENXIO || error == ENODEV) && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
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
    return OpenNativeFileForSharedRead(utf8.c_str(), file);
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
