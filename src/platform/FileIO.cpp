#include "FileIO.h"
#include <cerrno>
#include <cstring>

const char* OpenErrorText(int error) {
    if (error == kErrorNotRegularFile) return "not a regular file";
    return error ? std::strerror(error) : "unknown error";
}

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <wchar.h>
#include <string>
#include "Utf.h"

FILE* OpenFileForSharedRead(const char16_t* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    // char16_t and wchar_t are both UTF-16 code units on Windows.
    return _wfsopen(reinterpret_cast<const wchar_t*>(path), L"rb", _SH_DENYNO);
}

FILE* OpenNativeFileForSharedRead(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    std::u16string wide = Utf8ToUtf16(path);
    return OpenFileForSharedRead(wide.c_str());
}

int64_t FileTell64(FILE* file) { return _ftelli64(file); }
int FileSeek64(FILE* file, int64_t offset, int whence) { return _fseeki64(file, offset, whence); }
int64_t FileSize64(FILE* file) { return _filelengthi64(_fileno(file)); }

#else
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include "Utf.h"

FILE* OpenNativeFileForSharedRead(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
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
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

FILE* OpenFileForSharedRead(const char16_t* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    std::string utf8;
    if (!Utf16ToUtf8Strict(path, utf8)) {
        errno = EILSEQ;
        return nullptr;
    }
    return OpenNativeFileForSharedRead(utf8.c_str());
}

int64_t FileTell64(FILE* file) { return static_cast<int64_t>(ftello(file)); }
int FileSeek64(FILE* file, int64_t offset, int whence) { return fseeko(file, static_cast<off_t>(offset), whence); }

int64_t FileSize64(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}
#endif
