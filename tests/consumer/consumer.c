/* A program of another project that uses the installed library: judges the file named by its
 * argument and prints "VERSION VERDICT". Written in C99, and compiled as C++ too. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tarvix.h"

#define TARVIX_STR2(x) #x
#define TARVIX_STR(x) TARVIX_STR2(x)

/* UTF-8 to zero-terminated UTF-16; no validation beyond what the sample paths need. */
static TarvixPathChar* ToUtf16(const char* s) {
    size_t n = strlen(s);
    TarvixPathChar* out = (TarvixPathChar*)malloc((n + 1) * sizeof(TarvixPathChar));
    size_t k = 0;
    if (!out) return NULL;
    while (*s) {
        unsigned char b = (unsigned char)*s;
        unsigned long cp;
        int extra;
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if (b >= 0xF0) {
            cp = b & 0x07u;
            extra = 3;
        } else if (b >= 0xE0) {
            cp = b & 0x0Fu;
            extra = 2;
        } else {
            cp = b & 0x1Fu;
            extra = 1;
        }
        ++s;
        while (extra-- > 0 && *s) cp = (cp << 6) | ((unsigned char)*s++ & 0x3Fu);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[k++] = (TarvixPathChar)(0xD800 + (cp >> 10));
            out[k++] = (TarvixPathChar)(0xDC00 + (cp & 0x3FF));
        } else {
            out[k++] = (TarvixPathChar)cp;
        }
    }
    out[k] = 0;
    return out;
}

int main(int argc, char** argv) {
    TarvixPathChar* path;
    int32_t verdict;
    /* The string and the numbers come from the same place; a header that disagrees is broken. */
    if (strcmp(TARVIX_VERSION, TARVIX_STR(TARVIX_VERSION_MAJOR) "." TARVIX_STR(TARVIX_VERSION_MINOR) "." TARVIX_STR(
                                   TARVIX_VERSION_PATCH)) != 0) {
        fprintf(stderr, "header version %s does not match its numbers\n", TARVIX_VERSION);
        return 3;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: consumer FILE\n");
        return 2;
    }
    path = ToUtf16(argv[1]);
    if (!path) return 2;
    verdict = JudgeMP4HaveDRM(path);
    free(path);
    printf("%s %d\n", TARVIX_VERSION, (int)verdict);
    return 0;
}
