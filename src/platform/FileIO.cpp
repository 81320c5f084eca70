#include "FileIO.h"
#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <wchar.h>

FILE* OpenFileForSharedRead(const char16_t* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    // char16_t and wchar_t are both UTF-16 code units on Windows.
    return _wfsopen(reinterpret_cast<const wchar_t*>(path), L"rb", _SH_DENYNO);
}

int64_t FileTell64(FILE* file) { return _ftelli64(file); }
int FileSeek64(FILE* file, int64_t offset, int whence) { return _fseeki64(file, offset, whence); }
int64_t FileSize64(FILE* file) { return _filelengthi64(_fileno(file)); }

#else
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include "Utf.h"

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
    // POSIX has no share modes: every open is shared.
    return fopen(utf8.c_str(), "rb");
}

int64_t FileTell64(FILE* file) { return static_cast<int64_t>(ftello(file)); }
int FileSeek64(FILE* file, int64_t offset, int whence) { return fseeko(file, static_cast<off_t>(offset), whence); }

int64_t FileSize64(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}
#endif
