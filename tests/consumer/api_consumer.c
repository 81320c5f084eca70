/* A program of another project that uses the installed library's C API: judges the file named by
 * its argument through every kind of source, checks that they agree, asks for its protection
 * report and parse model as JSON and as text both ways, the file's line in each form and a name
 * escaped for a line, and prints
 * "VERSION STATUS VERDICT SCHEMES" (schemes comma-separated, "-" when none) and then one line
 * "log NAME: MESSAGE" per diagnostic of the path source. Written in C99, compiled as C++ too. */
#define _POSIX_C_SOURCE 200809L /* open and close of <fcntl.h> and <unistd.h> */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "tarvix.h"

struct bytes {
    unsigned char* data;
    size_t size;
};

static int64_t TARVIX_CDECL read_bytes(void* user, void* buffer, size_t count, uint64_t offset) {
    const struct bytes* b = (const struct bytes*)user;
    size_t n;
    if (offset >= b->size) return 0;
    n = b->size - (size_t)offset;
    if (n > count) n = count;
    if (n > 1000) n = 1000; /* a reader may hand out less than asked */
    memcpy(buffer, b->data + offset, n);
    return (int64_t)n;
}

static int64_t TARVIX_CDECL size_of_bytes(void* user) { return (int64_t)((const struct bytes*)user)->size; }

static void TARVIX_CDECL print_log(void* user, const char* message, const char* name) {
    int* count = (int*)user;
    ++*count;
    printf("log %s: %s\n", name, message);
}

static int load(const char* path, struct bytes* b) {
    FILE* f = fopen(path, "rb");
    long size;
    if (!f) return 0;
    if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    b->size = (size_t)size;
    b->data = (unsigned char*)malloc(b->size ? b->size : 1);
    if (!b->data || fread(b->data, 1, b->size, f) != b->size) {
        fclose(f);
        return 0;
    }
    fclose(f);
    return 1;
}

/* Bytes of ASCII to UTF-16: the sample paths are ASCII. */
static TarvixPathChar* ascii_to_utf16(const char* s) {
    size_t n = strlen(s), i;
    TarvixPathChar* out = (TarvixPathChar*)malloc((n + 1) * sizeof(TarvixPathChar));
    if (!out) return NULL;
    for (i = 0; i <= n; ++i) out[i] = (TarvixPathChar)(unsigned char)s[i];
    return out;
}

static int same(const tarvix_result* a, const tarvix_result* b) {
    int i;
    if (a->status != b->status || a->verdict != b->verdict || a->parsed != b->parsed || a->reason != b->reason ||
        a->size != b->size || a->scheme_count != b->scheme_count || strcmp(a->failure, b->failure) != 0)
        return 0;
    for (i = 0; i < a->scheme_count; ++i)
        if (strcmp(a->schemes[i], b->schemes[i]) != 0) return 0;
    return 1;
}

/* The same for a scan's item, which keeps no failure path. */
static int same_scanned(const tarvix_result* judged, const tarvix_result* scanned) {
    tarvix_result copy = *scanned;
    if (scanned->failure[0] != '\0') return 0;
    strcpy(copy.failure, judged->failure);
    return same(judged, &copy);
}

static int TARVIX_CDECL count_item(void* user, const tarvix_scan_item* item) {
    ++*(int*)user;
    return item->last_ready ? 0 : 1;
}

int main(int argc, char** argv) {
    tarvix_source source;
    tarvix_options options;
    tarvix_result first, other;
    tarvix_reader reader;
    struct bytes b;
    TarvixPathChar* path16;
    int logged = 0, fd, i;
    if (argc != 2) {
        fprintf(stderr, "usage: api_consumer FILE\n");
        return 2;
    }
    if (strcmp(tarvix_version(), TARVIX_VERSION) != 0) {
        fprintf(stderr, "the library is %s, the header %s\n", tarvix_version(), TARVIX_VERSION);
        return 3;
    }
    if (strcmp(tarvix_status_text(TARVIX_STATUS_CLEAR), "clear") != 0 ||
        strcmp(tarvix_error_text(TARVIX_ERROR_MEMORY), "out of memory") != 0) {
        fprintf(stderr, "unexpected texts\n");
        return 3;
    }
    if (tarvix_judge(NULL, NULL, &first) != TARVIX_ERROR_ARGUMENT) {
        fprintf(stderr, "a null source was not refused\n");
        return 3;
    }

    options.log = print_log;
    options.log_user = &logged;
    tarvix_source_path(&source, argv[1]);
    if (tarvix_judge(&source, &options, &first) != TARVIX_OK) return 4;

    /* Every other kind of source, without diagnostics. */
    options.log = NULL;
    if (!load(argv[1], &b) || !(path16 = ascii_to_utf16(argv[1]))) return 2;
    fd = open(argv[1], O_RDONLY);
    reader.read = read_bytes;
    reader.size = size_of_bytes;
    reader.user = &b;
    for (i = 0; i < 4; ++i) {
        if (i == 0) tarvix_source_path16(&source, path16);
        if (i == 1) tarvix_source_file(&source, fd);
        if (i == 2) tarvix_source_memory(&source, b.data, b.size);
        if (i == 3) tarvix_source_reader(&source, &reader);
        if (tarvix_judge(&source, NULL, &other) != TARVIX_OK) return 4;
        if (!same(&first, &other)) {
            fprintf(stderr, "source %d judged %s, the path %s\n", i, tarvix_status_text(other.status),
                    tarvix_status_text(first.status));
            return 5;
        }
    }
    close(fd);
    free(path16);
    free(b.data);

    /* The JSON forms: the length first, then into a buffer; and into a block of the library's. */
    {
        size_t length = 0;
        char* text = NULL;
        char* buffer;
        tarvix_source_path(&source, argv[1]);
        if (tarvix_protection_json(&source, NULL, NULL, 0, &length, &other) != TARVIX_ERROR_TOO_SMALL) return 6;
        buffer = (char*)malloc(length + 1);
        if (!buffer || tarvix_protection_json(&source, NULL, buffer, length + 1, &length, NULL) != TARVIX_OK) return 6;
        if (buffer[0] != '{' || strstr(buffer, "\"path\": ") == NULL ||
            strstr(buffer, tarvix_status_text(first.status)) == NULL) {
            fprintf(stderr, "unexpected protection JSON: %s\n", buffer);
            return 6;
        }
        free(buffer);
        if (tarvix_protection_json_alloc(&source, NULL, &text, &length, NULL) != TARVIX_OK) return 6;
        tarvix_free(text);
        if (tarvix_inspect_json_alloc(&source, NULL, &text, &length, &other) != TARVIX_OK || !same(&first, &other))
            return 6;
        if (strstr(text, "\"context\": ") == NULL) {
            fprintf(stderr, "unexpected inspect JSON: %s\n", text);
            return 6;
        }
        tarvix_free(text);
        buffer = (char*)malloc(length + 1);
        if (!buffer || tarvix_inspect_json(&source, NULL, buffer, length + 1, &length, NULL) != TARVIX_OK) return 6;
        free(buffer);
    }

    /* The text forms: the report starts with the file's line, which tarvix_result_line gives too;
     * the model with the name. */
    {
        size_t length = 0, line_length = 0;
        char* text = NULL;
        char* line = NULL;
        char* buffer;
        char escaped[16];
        const tarvix_line_form forms[3] = {TARVIX_LINE_TEXT, TARVIX_LINE_JUDGE_JSON, TARVIX_LINE_SCAN_JSON};
        tarvix_source_path(&source, argv[1]);
        if (tarvix_protection_text_alloc(&source, NULL, &text, &length, &other) != TARVIX_OK || !same(&first, &other))
            return 7;
        if (tarvix_result_line_alloc(&other, argv[1], TARVIX_LINE_TEXT, &line, &line_length) != TARVIX_OK) return 7;
        if (length <= line_length || strncmp(text, line, line_length) != 0 || text[line_length] != '\n') {
            fprintf(stderr, "the report does not start with the file's line '%s':\n%s", line, text);
            return 7;
        }
        tarvix_free(line);
        buffer = (char*)malloc(length + 1);
        if (!buffer || tarvix_protection_text(&source, NULL, buffer, length + 1, &length, NULL) != TARVIX_OK ||
            strcmp(buffer, text) != 0)
            return 7;
        free(buffer);
        tarvix_free(text);
        if (tarvix_inspect_text_alloc(&source, NULL, &text, &length, NULL) != TARVIX_OK ||
            strncmp(text, argv[1], strlen(argv[1])) != 0 || strstr(text, "  status:  ") == NULL) {
            fprintf(stderr, "unexpected inspect text: %s\n", text ? text : "");
            return 7;
        }
        tarvix_free(text);
        if (tarvix_inspect_text(&source, NULL, NULL, 0, &length, NULL) != TARVIX_ERROR_TOO_SMALL) return 7;
        for (i = 0; i < 3; ++i) {
            if (tarvix_result_line(&first, "a\tb", forms[i], NULL, 0, &line_length) != TARVIX_ERROR_TOO_SMALL) return 7;
            buffer = (char*)malloc(line_length + 1);
            if (!buffer ||
                tarvix_result_line(&first, "a\tb", forms[i], buffer, line_length + 1, &line_length) != TARVIX_OK)
                return 7;
            if (strstr(buffer, i == 0 ? "\ta\\tb" : "\"path\": \"a\\tb\"") == NULL ||
                (i == 2) != (strstr(buffer, "\"bytes\": ") != NULL)) {
                fprintf(stderr, "unexpected line: %s\n", buffer);
                return 7;
            }
            free(buffer);
        }
        if (tarvix_escape_line("a\nb", 3, escaped, sizeof escaped, &length) != TARVIX_OK ||
            strcmp(escaped, "a\\nb") != 0)
            return 7;
    }

    /* A scan of the file: one item, read with tarvix_scan_next and through tarvix_scan_run, with
     * the same result as the judging call. */
    {
        tarvix_scan* scan = NULL;
        tarvix_scan_options scan_options;
        tarvix_scan_item item;
        tarvix_scan_progress progress;
        const char* paths[1];
        int items = 0;
        paths[0] = argv[1];
        tarvix_scan_options_init(&scan_options);
        scan_options.jobs = 2;
        if (tarvix_scan_open(paths, 1, &scan_options, &scan) != TARVIX_OK) return 8;
        while (tarvix_scan_next(scan, &item) == TARVIX_OK) {
            if (strcmp(item.path, argv[1]) != 0 || item.path_length != strlen(argv[1]) ||
                !same_scanned(&first, &item.result))
                return 8;
            ++items;
        }
        if (items != 1 || tarvix_scan_progress_get(scan, &progress, NULL, 0) != TARVIX_OK || progress.done != 1)
            return 8;
        tarvix_scan_close(scan);
        if (tarvix_scan_open(paths, 1, NULL, &scan) != TARVIX_OK) return 8;
        items = 0;
        if (tarvix_scan_run(scan, count_item, &items) != TARVIX_OK || items != 1) return 8;
        tarvix_scan_cancel(scan);
        tarvix_scan_close(scan);
    }

    printf("%s %s %d ", tarvix_version(), tarvix_status_text(first.status), (int)first.verdict);
    if (first.scheme_count == 0) printf("-");
    for (i = 0; i < first.scheme_count; ++i) printf("%s%s", i ? "," : "", first.schemes[i]);
    printf("\n");
    return 0;
}
