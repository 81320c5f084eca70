/* What the Windows scan test needs of the system to build its tree, run under Wine:
 *   tree_helper lock FILE READY DONE   opens FILE with no sharing, creates READY, and holds FILE
 *                                      open until DONE exists (at most two minutes); exits 0
 *   tree_helper open FILE              opens FILE for reading, sharing it as a reader does; prints
 *                                      "opened" or the system's error number
 *   tree_helper attributes PATH        prints "reparse" or "plain": whether PATH is a reparse point
 * Names arrive and are used as UTF-16 (wmain). A failure prints the step and the system's error
 * number on standard error and exits 1; a usage error exits 2. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static int failed(const char* step) {
    fprintf(stderr, "tree_helper: %s failed: error %lu\n", step, (unsigned long)GetLastError());
    return 1;
}

static int lock_file(const wchar_t* file, const wchar_t* ready, const wchar_t* done) {
    HANDLE held = CreateFileW(file, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE mark;
    int waited;
    if (held == INVALID_HANDLE_VALUE) return failed("opening the file with no sharing");
    mark = CreateFileW(ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (mark == INVALID_HANDLE_VALUE) return failed("creating the ready mark");
    CloseHandle(mark);
    for (waited = 0; GetFileAttributesW(done) == INVALID_FILE_ATTRIBUTES; waited += 50) {
        if (waited >= 120000) {
            fprintf(stderr, "tree_helper: the done mark did not come within two minutes\n");
            CloseHandle(held);
            return 1;
        }
        Sleep(50);
    }
    CloseHandle(held);
    return 0;
}

static int try_open(const wchar_t* file) {
    HANDLE file_handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file_handle == INVALID_HANDLE_VALUE) {
        printf("error %lu\n", (unsigned long)GetLastError());
        return 0;
    }
    CloseHandle(file_handle);
    printf("opened\n");
    return 0;
}

static int print_attributes(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed("reading the attributes");
    printf("%s\n", (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "reparse" : "plain");
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && wcscmp(argv[1], L"lock") == 0) return lock_file(argv[2], argv[3], argv[4]);
    if (argc == 3 && wcscmp(argv[1], L"open") == 0) return try_open(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"attributes") == 0) return print_attributes(argv[2]);
    fprintf(stderr, "usage: tree_helper lock FILE READY DONE | open FILE | attributes PATH\n");
    return 2;
}
