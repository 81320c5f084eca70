/* A Windows program of another project, in C99, linked with the API DLL's import library: checks
 * the library's version and status words, then judges each file named on its command line from
 * its path and from its bytes in memory, and prints "STATUS<TAB>NAME", then a tab and the schemes
 * (comma-separated) when there are any, per file, as the tool's "judge" does for these names. Exits 0 when every call succeeded and both sources of each file agree, 1 when a
 * file could not be read into memory, 2 on misuse, 3 on any disagreement. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tarvix.h"

static const struct {
    tarvix_status status;
    const char* text;
} kStatusWords[] = {
    {TARVIX_STATUS_PROTECTED, "protected"},
    {TARVIX_STATUS_CLEAR, "clear"},
    {TARVIX_STATUS_UNPARSED, "unparsed"},
    {TARVIX_STATUS_UNREADABLE, "unreadable"},
};

/* The whole file in a block of malloc's, or NULL. */
static unsigned char* load(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* data = NULL;
    long end;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (end = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        *size = (size_t)end;
        data = (unsigned char*)malloc(*size ? *size : 1);
        if (data && fread(data, 1, *size, f) != *size) {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

static void TARVIX_CDECL count_message(void* user, const char* message, const char* name) {
    (void)message;
    (void)name;
    ++*(int*)user;
}

static void print_line(const char* name, const tarvix_result* r) {
    int i;
    printf("%s\t%s", tarvix_status_text(r->status), name);
    for (i = 0; i < r->scheme_count; ++i) printf("%c%s", i ? ',' : '\t', r->schemes[i]);
    printf("\n");
}

/* The same status, verdict, size and schemes. */
static int agree(const tarvix_result* a, const tarvix_result* b) {
    int i;
    if (a->status != b->status || a->verdict != b->verdict || a->size != b->size || a->scheme_count != b->scheme_count)
        return 0;
    for (i = 0; i < a->scheme_count; ++i)
        if (strcmp(a->schemes[i], b->schemes[i]) != 0) return 0;
    return 1;
}

int main(int argc, char** argv) {
    tarvix_source source;
    tarvix_options options;
    tarvix_result by_path, by_memory;
    size_t i;
    int arg, messages = 0, failures = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: windows_api_consumer FILE...\n");
        return 2;
    }
    if (strcmp(tarvix_version(), TARVIX_VERSION) != 0) {
        fprintf(stderr, "the library is %s, the header %s\n", tarvix_version(), TARVIX_VERSION);
        return 3;
    }
    for (i = 0; i < sizeof kStatusWords / sizeof kStatusWords[0]; ++i) {
        if (strcmp(tarvix_status_text(kStatusWords[i].status), kStatusWords[i].text) != 0) {
            fprintf(stderr, "status %d reads '%s', not '%s'\n", (int)kStatusWords[i].status,
                    tarvix_status_text(kStatusWords[i].status), kStatusWords[i].text);
            return 3;
        }
    }
    if (tarvix_judge(NULL, NULL, &by_path) != TARVIX_ERROR_ARGUMENT) {
        fprintf(stderr, "a null source was not refused\n");
        return 3;
    }

    /* Diagnostics go to this program's function, never to a logging library of the host. */
    options.log = count_message;
    options.log_user = &messages;
    for (arg = 1; arg < argc; ++arg) {
        size_t size = 0;
        unsigned char* data;
        tarvix_source_path(&source, argv[arg]);
        if (tarvix_judge(&source, &options, &by_path) != TARVIX_OK) {
            fprintf(stderr, "%s: tarvix_judge failed on the path\n", argv[arg]);
            return 3;
        }
        print_line(argv[arg], &by_path);
        if (by_path.status == TARVIX_STATUS_UNREADABLE) continue;
        data = load(argv[arg], &size);
        if (!data) {
            fprintf(stderr, "%s: cannot be read into memory\n", argv[arg]);
            failures = 1;
            continue;
        }
        tarvix_source_memory(&source, data, size);
        if (tarvix_judge(&source, &options, &by_memory) != TARVIX_OK) {
            fprintf(stderr, "%s: tarvix_judge failed on the bytes\n", argv[arg]);
            free(data);
            return 3;
        }
        free(data);
        if (!agree(&by_path, &by_memory) || (int64_t)size != by_path.size) {
            fprintf(stderr, "%s: the path gives %s (verdict %d, %lld bytes), the bytes %s (verdict %d, %lld bytes)\n",
                    argv[arg], tarvix_status_text(by_path.status), (int)by_path.verdict, (long long)by_path.size,
                    tarvix_status_text(by_memory.status), (int)by_memory.verdict, (long long)by_memory.size);
            return 3;
        }
    }
    fprintf(stderr, "%d diagnostics\n", messages);
    return failures;
}
