/* The C side of the Python benchmark: the same tarvix_judge calls the module makes, timed in C.
 *
 *   tarvix_api_calls calls ROUNDS KIND FILE...           nanoseconds per call, over ROUNDS passes
 *   tarvix_api_calls threads THREADS ROUNDS KIND FILE... files per second, THREADS threads each
 *                                                        judging every FILE ROUNDS times
 *
 * KIND is path, file (a descriptor opened beforehand), memory (the files read into memory first)
 * or reader (callbacks that read an open file at offsets), as the Python side hands in a path, a
 * descriptor, a buffer or a file object; or protection or inspect: the JSON line of the report or
 * the model, by the path. The parser's diagnostic goes to a function that drops it, as the Python
 * benchmark's logger drops it. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "tarvix.h"

typedef struct {
    const char* path;
    unsigned char* data;
    size_t size;
    int fd;
} Input;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int64_t ReadAt(void* user, void* buffer, size_t count, uint64_t offset) {
    const Input* input = (const Input*)user;
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(input->fd, (char*)buffer + done, count - done, (off_t)(offset + done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += (size_t)n;
    }
    return (int64_t)done;
}

static int64_t SizeOf(void* user) {
    struct stat s;
    return fstat(((const Input*)user)->fd, &s) == 0 ? (int64_t)s.st_size : -1;
}

static void Load(Input* input) {
    input->fd = open(input->path, O_RDONLY);
    input->data = NULL;
    input->size = 0;
    if (input->fd < 0) return;
    struct stat s;
    if (fstat(input->fd, &s) != 0 || !S_ISREG(s.st_mode)) return;
    input->size = (size_t)s.st_size;
    input->data = malloc(input->size ? input->size : 1);
    if (input->data && pread(input->fd, input->data, input->size, 0) != (ssize_t)input->size) input->size = 0;
}

static void Drop(void* user, const char* message, const char* name) {
    (void)user;
    (void)message;
    (void)name;
}

static const tarvix_options kOptions = {Drop, NULL};

static int Judge(const Input* input, const char* kind, tarvix_result* result) {
    tarvix_source source;
    tarvix_reader reader;
    const int protection = strcmp(kind, "protection") == 0;
    if (protection || strcmp(kind, "inspect") == 0) {
        char* text = NULL;
        size_t length = 0;
        tarvix_source_path(&source, input->path);
        const tarvix_error error = protection ? tarvix_protection_json_alloc(&source, &kOptions, &text, &length, result)
                                              : tarvix_inspect_json_alloc(&source, &kOptions, &text, &length, result);
        tarvix_free(text);
        return (int)error;
    }
    if (strcmp(kind, "memory") == 0) {
        tarvix_source_memory(&source, input->data, input->size);
    } else if (strcmp(kind, "file") == 0) {
        tarvix_source_file(&source, input->fd);
    } else if (strcmp(kind, "reader") == 0) {
        reader.read = ReadAt;
        reader.size = SizeOf;
        reader.user = (void*)input;
        tarvix_source_reader(&source, &reader);
    } else {
        tarvix_source_path(&source, input->path);
    }
    return (int)tarvix_judge(&source, &kOptions, result);
}

typedef struct {
    const Input* inputs;
    int count;
    int rounds;
    const char* kind;
    long judged;
} Work;

static void* Worker(void* arg) {
    Work* work = (Work*)arg;
    tarvix_result result;
    for (int r = 0; r < work->rounds; ++r) {
        for (int i = 0; i < work->count; ++i) {
            if (Judge(&work->inputs[i], work->kind, &result) == TARVIX_OK) ++work->judged;
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    const int threaded = argc > 1 && strcmp(argv[1], "threads") == 0;
    if (argc < 5 + threaded || (!threaded && strcmp(argv[1], "calls") != 0)) {
        fprintf(stderr, "usage: %s calls ROUNDS KIND FILE... | threads THREADS ROUNDS KIND FILE...\n", argv[0]);
        return 2;
    }
    const int first = 4 + threaded;
    const int count = argc - first;
    Input* inputs = calloc((size_t)count, sizeof *inputs);
    if (!inputs) return 1;
    for (int i = 0; i < count; ++i) {
        inputs[i].path = argv[first + i];
        Load(&inputs[i]);
    }
    if (strcmp(argv[1], "calls") == 0) {
        const int rounds = atoi(argv[2]);
        const char* kind = argv[3];
        tarvix_result result;
        const double start = Now();
        for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < count; ++i) Judge(&inputs[i], kind, &result);
        }
        printf("%.1f\n", (Now() - start) * 1e9 / ((double)rounds * count));
        return 0;
    }
    const int threads = atoi(argv[2]);
    const int rounds = atoi(argv[3]);
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    Work* works = calloc((size_t)threads, sizeof *works);
    if (!ids || !works) return 1;
    const double start = Now();
    for (int t = 0; t < threads; ++t) {
        works[t] = (Work){inputs, count, rounds, argv[4], 0};
        pthread_create(&ids[t], NULL, Worker, &works[t]);
    }
    long judged = 0;
    for (int t = 0; t < threads; ++t) {
        pthread_join(ids[t], NULL);
        judged += works[t].judged;
    }
    printf("%.1f\n", (double)judged / (Now() - start));
    return 0;
}
