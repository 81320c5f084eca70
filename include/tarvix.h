/* Tarvix: tells whether an MP4 / QuickTime file carries DRM-protected audio or video. */
#ifndef TARVIX_H
#define TARVIX_H

/* TARVIX_VERSION_MAJOR, _MINOR, _PATCH and TARVIX_VERSION ("MAJOR.MINOR.PATCH") of this header. */
#include "tarvix_version.h"

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#if defined(_WIN32)
#define TARVIX_CALL __stdcall
#if defined(TARVIX_BUILDING_API)
#define TARVIX_API /* the API DLL: JudgeMP4HaveDRM is Tarvix.dll's export, not its own */
#elif defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_API __declspec(dllexport)
#else
#define TARVIX_API __declspec(dllimport)
#endif
typedef wchar_t TarvixPathChar;
#else
#define TARVIX_CALL
#if defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_API __attribute__((visibility("default")))
#else
#define TARVIX_API
#endif
#ifdef __cplusplus
typedef char16_t TarvixPathChar;
#else
typedef uint16_t TarvixPathChar;
#endif
#endif

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#endif

/* The functions named tarvix_*: the plain C calling convention. On Windows they come from a DLL
 * of their own, libtarvix-0.dll (Tarvix.dll has JudgeMP4HaveDRM alone); define TARVIX_STATIC
 * before including this header to link the static library instead. */
#if defined(_WIN32)
#define TARVIX_CDECL __cdecl
#if defined(TARVIX_STATIC)
#define TARVIX_EXPORT
#elif defined(TARVIX_BUILDING_API)
#define TARVIX_EXPORT __declspec(dllexport)
#else
#define TARVIX_EXPORT __declspec(dllimport)
#endif
/* An open file of the system: a HANDLE on Windows, a file descriptor elsewhere. */
typedef void* tarvix_file;
#else
#define TARVIX_CDECL
#if defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_EXPORT __attribute__((visibility("default")))
#else
#define TARVIX_EXPORT
#endif
typedef int tarvix_file;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Judges the file at a zero-terminated UTF-16 path. Returns 1 when some video ("vide") or sound
 * ("soun") track has the sample entry format "drms", 0 otherwise, including when the file cannot
 * be opened or its box structure does not parse. Safe to call from several threads at once. */
TARVIX_API int32_t TARVIX_CALL JudgeMP4HaveDRM(const TarvixPathChar* path);

/* ---------------------------------------------------------------------------------------------
 * The in-process API. Every call is independent: it reads its source from the start, keeps
 * nothing afterwards, and may run on many threads at once. Nothing is thrown out of any call,
 * and no call writes to standard output. Strings are UTF-8 and zero-terminated.
 * ------------------------------------------------------------------------------------------- */

/* What a call itself returns. TARVIX_OK whenever the source was judged, an unreadable one
 * included: what the file is goes in the result, not here. */
typedef enum tarvix_error {
    TARVIX_OK = 0,
    TARVIX_ERROR_ARGUMENT = 1,  /* a required pointer is null, or a source's kind is unknown */
    TARVIX_ERROR_MEMORY = 2,    /* memory for the call could not be allocated */
    TARVIX_ERROR_TOO_SMALL = 3, /* the caller's buffer cannot hold the text; *length says how long it is */
    TARVIX_ERROR_INTERNAL = 4,  /* a fault inside the library; please report it */
    TARVIX_END = 5,             /* tarvix_scan_next: the scan has no more items (not an error) */
    TARVIX_ERROR_THREAD = 6     /* a scan: the system gave no thread to judge the files on */
} tarvix_error;

/* What a file is. The same four words as the tool's "judge", "scan" and "protection". */
typedef enum tarvix_status {
    TARVIX_STATUS_PROTECTED = 0, /* a video or sound track is protected, whatever the scheme */
    TARVIX_STATUS_CLEAR = 1,     /* the box structure parsed and no video or sound track is protected */
    TARVIX_STATUS_UNPARSED = 2,  /* the box structure did not parse (JudgeMP4HaveDRM answers 0) */
    TARVIX_STATUS_UNREADABLE = 3 /* the source could not be opened or read */
} tarvix_status;

/* A reader of the caller's own (a network stream, an archive member). The library asks for the
 * size once per call, then reads at offsets below it, in any order, from the calling thread.
 * A reader that fails makes the source unreadable. The callbacks must not throw or longjmp. */
typedef struct tarvix_reader {
    /* Copies up to `count` bytes at `offset` into `buffer`. Returns the number copied, fewer than
     * `count` only at the end of the bytes, or -1 when the read fails. */
    int64_t(TARVIX_CDECL* read)(void* user, void* buffer, size_t count, uint64_t offset);
    /* The number of bytes, or -1 when it cannot be told. */
    int64_t(TARVIX_CDECL* size)(void* user);
    void* user;
} tarvix_reader;

typedef enum tarvix_source_kind {
    TARVIX_SOURCE_PATH = 1,   /* path: UTF-8 on Windows; the system's bytes elsewhere (any name opens) */
    TARVIX_SOURCE_PATH16 = 2, /* path16: UTF-16, as JudgeMP4HaveDRM takes it */
    TARVIX_SOURCE_FILE = 3,   /* file: open for reading, a regular file; read at offsets, never closed */
    TARVIX_SOURCE_MEMORY = 4, /* data and size: the caller's bytes, kept alive during the call */
    TARVIX_SOURCE_READER = 5  /* reader: the callbacks above */
} tarvix_source_kind;

/* Where a call reads from. Fill it with one of the tarvix_source_* functions (or by hand: the
 * kind and its fields; the others are ignored). Nothing in it is owned or freed by the library. */
typedef struct tarvix_source {
    tarvix_source_kind kind;
    const char* path;
    const TarvixPathChar* path16;
    tarvix_file file;
    const void* data;
    size_t size;
    tarvix_reader reader;
    /* The name diagnostics give the source; null: the path, or "fd N", "memory", "reader". */
    const char* name;
} tarvix_source;

TARVIX_EXPORT void TARVIX_CDECL tarvix_source_path(tarvix_source* source, const char* path);
TARVIX_EXPORT void TARVIX_CDECL tarvix_source_path16(tarvix_source* source, const TarvixPathChar* path);
TARVIX_EXPORT void TARVIX_CDECL tarvix_source_file(tarvix_source* source, tarvix_file file);
TARVIX_EXPORT void TARVIX_CDECL tarvix_source_memory(tarvix_source* source, const void* data, size_t size);
TARVIX_EXPORT void TARVIX_CDECL tarvix_source_reader(tarvix_source* source, const tarvix_reader* reader);

/* Receives each diagnostic of a call, on the calling thread: the message and the source's name. */
typedef void(TARVIX_CDECL* tarvix_log_function)(void* user, const char* message, const char* name);

/* How a call runs. A null pointer to it means the defaults. */
typedef struct tarvix_options {
    /* Null: diagnostics go where JudgeMP4HaveDRM sends them (standard error, or TARVIX_LOG). */
    tarvix_log_function log;
    void* log_user;
} tarvix_options;

#define TARVIX_MAX_SCHEMES 8
#define TARVIX_SCHEME_SIZE 12
#define TARVIX_ERROR_TEXT_SIZE 128
#define TARVIX_FAILURE_SIZE 768

/* The judgement of one source, in the caller's storage; nothing in it is to be freed. */
typedef struct tarvix_result {
    tarvix_status status;
    int32_t verdict;           /* JudgeMP4HaveDRM's answer for these bytes: 1 only for 'drms' */
    int32_t parsed;            /* 1 when the box structure parsed */
    int32_t reason;            /* the walk's reason code: 0 parsed, -1 not walked */
    int32_t error;             /* unreadable: the system's error number (errno), else 0 */
    int32_t scheme_count;      /* entries used in `schemes` */
    int32_t more_schemes;      /* 1 when the file names more schemes than `schemes` holds */
    int32_t report_incomplete; /* 1 when the protection report stopped early (its limit, or memory) */
    int64_t size;              /* the source's size in bytes; -1 when it could not be opened */
    /* The protection schemes of the protected video and sound entries, sorted and distinct:
     * four characters each ("cenc", "itun"), or "unknown" where an entry names none. */
    char schemes[TARVIX_MAX_SCHEMES][TARVIX_SCHEME_SIZE];
    char error_text[TARVIX_ERROR_TEXT_SIZE]; /* unreadable: the system's reason, else "" */
    char failure[TARVIX_FAILURE_SIZE];       /* unparsed: "moov/trak[2]/mdia: no minf", else "" */
} tarvix_result;

/* Judges the source into `result` (which it fills whole, whatever the outcome). Returns TARVIX_OK,
 * TARVIX_ERROR_ARGUMENT (null source or result, unknown kind), or TARVIX_ERROR_MEMORY: memory ran
 * out before the source was tried or while it was parsed or its report read, and the result says
 * only what was read before (a file is never called unparsed for want of memory). The bound on what
 * one file may make a parse hold is not this: a file past it is judged by what the parse made of it. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_judge(const tarvix_source* source, const tarvix_options* options,
                                                     tarvix_result* result);

/* The protection report of the source as one line of JSON, the same bytes as a line of
 * "tarvix protection --json" without its newline: the status keys ("path" holds the source's name),
 * the tracks and their entries, the key system boxes, the fragments. UTF-8, zero-terminated.
 * `*length` is set to the text's length (without the 0) when the call succeeds and when the
 * buffer is too small: with a `capacity` of at most that, the call returns TARVIX_ERROR_TOO_SMALL
 * (`buffer` may then be null), so that a caller can ask again with room for *length + 1 bytes; on
 * any other error it is 0. When `result` is not null it is filled as
 * tarvix_judge fills it. Diagnostics go to the options' log function, if any, else nowhere. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_json(const tarvix_source* source,
                                                               const tarvix_options* options, char* buffer,
                                                               size_t capacity, size_t* length, tarvix_result* result);
/* The same into a block the library allocates, to be released with tarvix_free. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_json_alloc(const tarvix_source* source,
                                                                     const tarvix_options* options, char** text,
                                                                     size_t* length, tarvix_result* result);
/* The parse model of the source as one line of JSON, the same bytes as a line of
 * "tarvix inspect --json" without its newline, in the same two ways. Its "log" holds the call's
 * diagnostics, which also go to the options' log function, if any. User-data texts are converted
 * from the calling thread's locale, or read as UTF-8 when that is the plain C locale, as the tool
 * does. The tool writes no line for a file it cannot open; here the result (and "status") says
 * "unreadable" and the JSON holds no model. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_json(const tarvix_source* source, const tarvix_options* options,
                                                            char* buffer, size_t capacity, size_t* length,
                                                            tarvix_result* result);
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_json_alloc(const tarvix_source* source,
                                                                  const tarvix_options* options, char** text,
                                                                  size_t* length, tarvix_result* result);
/* The protection report of the source as readable text, the same bytes as "tarvix protection"
 * prints for it without --json: the file's line ("protected\tPATH\tcenc", PATH being the source's
 * name with control characters and bytes that are not UTF-8 escaped), then an indented line for
 * each protected sample entry, key system box and fragment summary, and notes where the verdict
 * and the report part. Each line ends with a newline. Buffer, length, result and diagnostics as
 * in tarvix_protection_json. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_text(const tarvix_source* source,
                                                               const tarvix_options* options, char* buffer,
                                                               size_t capacity, size_t* length, tarvix_result* result);
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_text_alloc(const tarvix_source* source,
                                                                     const tarvix_options* options, char** text,
                                                                     size_t* length, tarvix_result* result);
/* The parse model of the source as readable text, the same bytes as "tarvix inspect" prints for
 * it without --json: the status, the file's context, a block per track record (long lists cut to
 * their first entries), the failure and the call's diagnostics. Each line ends with a newline.
 * Buffer, length, result, diagnostics and locale as in tarvix_inspect_json; for a source that
 * cannot be opened the text holds its name and status lines and no model, as the JSON holds no
 * model (the tool writes nothing for it). */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_text(const tarvix_source* source, const tarvix_options* options,
                                                            char* buffer, size_t capacity, size_t* length,
                                                            tarvix_result* result);
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_text_alloc(const tarvix_source* source,
                                                                  const tarvix_options* options, char** text,
                                                                  size_t* length, tarvix_result* result);

/* The forms of a file's line, as the tool's commands write one result. */
typedef enum tarvix_line_form {
    /* "STATUS\tPATH", then "\tSCHEME,SCHEME" when there are schemes, or "\tREASON" when the
     * file is unreadable (tarvix judge, tarvix scan); the path and the texts escaped so that the
     * line stays one line */
    TARVIX_LINE_TEXT = 0,
    /* one JSON object: "schema", "path" ("pathBytes" when the path is not UTF-8), "status",
     * "schemes", "verdict", "parsed", "reason", "error" (tarvix judge --json) */
    TARVIX_LINE_JUDGE_JSON = 1,
    /* the same keys, then "bytes", the size or null (tarvix scan --json) */
    TARVIX_LINE_SCAN_JSON = 2
} tarvix_line_form;

/* The line of a judged file as the tool writes it, without the newline: `result` as a call filled
 * it (its status, schemes, verdict, parsed, reason, size and error_text are read), `path` the name
 * to write (any bytes, zero-terminated). Buffer and length as in tarvix_protection_json. Returns
 * TARVIX_ERROR_ARGUMENT for a null result, path or length, or an unknown form or status. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_result_line(const tarvix_result* result, const char* path,
                                                           tarvix_line_form form, char* buffer, size_t capacity,
                                                           size_t* length);
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_result_line_alloc(const tarvix_result* result, const char* path,
                                                                 tarvix_line_form form, char** text, size_t* length);

/* `size` bytes (a file name, a message naming one) as the tool writes them into a line: control
 * characters become \n, \t, \r or \xHH, bytes that are not UTF-8 (and the C1 controls, U+2028 and
 * U+2029) \xHH, a backslash \\, so the text is one line and its bytes can be recovered. Buffer and
 * length as in tarvix_protection_json; `bytes` may be null when `size` is 0. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_escape_line(const char* bytes, size_t size, char* buffer,
                                                           size_t capacity, size_t* length);

/* ---------------------------------------------------------------------------------------------
 * Scans: every movie file under a list of paths, judged on several threads, the results in a
 * stable order (that of `tarvix scan`): the paths in the order given; a directory walked
 * recursively, the names of each directory sorted by their bytes, hidden ones included, symbolic
 * links not followed unless asked; a path that is not a directory judged whatever its name; then
 * the entries of the list, if any. A directory that cannot be read comes as an item of its own
 * (status unreadable, its error), where it stands; what of it could be listed is still walked.
 * ------------------------------------------------------------------------------------------- */

/* One scan: opened with its paths and options, then read with tarvix_scan_next or run with
 * tarvix_scan_run (once), then closed. A handle is used from one thread at a time, except
 * tarvix_scan_cancel and tarvix_scan_progress_get, which may come from any thread. */
typedef struct tarvix_scan tarvix_scan;

/* How a scan runs: the options of `tarvix scan` that are not about its output. Fill it with
 * tarvix_scan_options_init first, then set what differs. The two functions get their messages with
 * the name each is about: `log` a parse's diagnostic with the file's path, `notice` a message of
 * the walk ("'a/b' is not walked: it leads back to 'a'") with the path it names. */
typedef struct tarvix_scan_options {
    uint32_t jobs;        /* worker threads; 0: the machine's hardware threads; at most 1024 */
    int32_t follow_links; /* 1: follow symbolic links met in the walk (each directory walked once) */
    /* 1: judge every regular file, not only the usual movie extensions (.mp4 .m4a .m4v .mov ...);
     * other files come out unparsed */
    int32_t all_files;
    int32_t has_list;    /* 1: also judge the paths listed in `list` */
    tarvix_file list;    /* an open file or pipe (never closed); read to its end as it comes */
    char list_delimiter; /* what ends each entry of the list: '\n' or '\0' */
    /* The parses' diagnostics, on the thread that judged the file; null: dropped. */
    tarvix_log_function log;
    void* log_user;
    /* The walk's messages, on the thread that walks; null: dropped. */
    tarvix_log_function notice;
    void* notice_user;
} tarvix_scan_options;

/* The options of a plain `tarvix scan`: every field 0 or null, no list (`list` -1, a null handle
 * on Windows), the list's delimiter '\n'. */
TARVIX_EXPORT void TARVIX_CDECL tarvix_scan_options_init(tarvix_scan_options* options);

/* One result of a scan, in the caller's storage. `path` points into the scan and stays valid until
 * the next call of tarvix_scan_next on the scan (or until the callback returns). */
typedef struct tarvix_scan_item {
    const char* path;   /* as found: a named path, or a directory's path and a name joined by '/' */
    size_t path_length; /* its bytes (a name may hold any byte but 0) */
    /* 1 when no other result is ready right after this one (the next may take a while): a
     * caller that writes the results out in blocks writes its block here. */
    int32_t last_ready;
    /* As tarvix_judge fills it; `size` is the file's bytes (-1 when it could not be opened). A scan
     * keeps no failure path (`failure` is ""; tarvix_judge on the path gives it). */
    tarvix_result result;
} tarvix_scan_item;

/* Opens a scan of `count` paths (the system's bytes, UTF-8 on Windows; copied, so they may go
 * once the call returns). Nothing is walked or judged yet. `options` may be null (the defaults).
 * Returns TARVIX_ERROR_ARGUMENT for a null `scan`, a null path, null `paths` with a count, no path
 * and no list, more than 1024 jobs or a delimiter other than '\n' and '\0'; TARVIX_ERROR_MEMORY.
 * `*scan` is null unless it returns TARVIX_OK. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_open(const char* const* paths, size_t count,
                                                         const tarvix_scan_options* options, tarvix_scan** scan);
/* The next result into `item`, waiting for it: TARVIX_OK, or TARVIX_END once every file found has
 * been given (after tarvix_scan_cancel, once the files being judged have been). The first call
 * starts the scan, whose walk then runs on a thread of its own. TARVIX_ERROR_THREAD or
 * TARVIX_ERROR_MEMORY when the scan could not go on; TARVIX_ERROR_ARGUMENT for a null argument or
 * a scan run by tarvix_scan_run. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_next(tarvix_scan* scan, tarvix_scan_item* item);

/* Receives each result of tarvix_scan_run in order, from one thread at a time (any of the scan's);
 * returns 0 to go on, anything else to stop the scan as tarvix_scan_cancel does. */
typedef int(TARVIX_CDECL* tarvix_scan_callback)(void* user, const tarvix_scan_item* item);
/* Runs the whole scan: the walk on the calling thread, the workers beside it, `callback` given
 * every result; returns once all were given: TARVIX_OK (also when stopped), TARVIX_ERROR_THREAD,
 * TARVIX_ERROR_MEMORY, or TARVIX_ERROR_ARGUMENT for a null argument or a scan already started. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_run(tarvix_scan* scan, tarvix_scan_callback callback, void* user);

/* Asks the scan to stop: nothing more is found or started; the files being judged are finished
 * and still given. Safe from any thread and from a signal handler. A null scan is ignored. */
TARVIX_EXPORT void TARVIX_CDECL tarvix_scan_cancel(tarvix_scan* scan);

/* How far a scan has come, for a progress line. */
typedef struct tarvix_scan_progress {
    uint64_t found;     /* files (and unreadable directories) found so far */
    uint64_t done;      /* results given so far */
    int32_t walk_ended; /* 1 once every path has been found (or the scan stopped) */
    int32_t cancelled;  /* 1 once tarvix_scan_cancel was called (or a callback stopped the scan) */
    int32_t list_error; /* the list could not be read to its end: the system's error number, else 0 */
} tarvix_scan_progress;
/* Fills `progress`, and when `directory` is not null the path of the directory the walk is in,
 * cut to `capacity` - 1 bytes and zero-terminated ("" before the first and after the last).
 * Safe from any thread while the scan runs. TARVIX_ERROR_ARGUMENT for a null scan or progress. */
TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_scan_progress_get(tarvix_scan* scan, tarvix_scan_progress* progress,
                                                                 char* directory, size_t capacity);

/* Ends the scan (cancelling it if it still runs, and waiting for its threads) and frees it. Not
 * while tarvix_scan_run or tarvix_scan_next runs on it. A null scan is ignored. */
TARVIX_EXPORT void TARVIX_CDECL tarvix_scan_close(tarvix_scan* scan);

/* Releases a block the library allocated; null is ignored. */
TARVIX_EXPORT void TARVIX_CDECL tarvix_free(void* block);

/* The library's version at run time, "MAJOR.MINOR.PATCH" (TARVIX_VERSION is the header's). */
TARVIX_EXPORT const char* TARVIX_CDECL tarvix_version(void);
/* "protected", "clear", "unparsed", "unreadable"; "invalid status" for any other value. */
TARVIX_EXPORT const char* TARVIX_CDECL tarvix_status_text(tarvix_status status);
/* A sentence for each error code ("out of memory", ...); "invalid error code" for any other value. */
TARVIX_EXPORT const char* TARVIX_CDECL tarvix_error_text(tarvix_error error);

#ifdef __cplusplus
}
#endif

#endif /* TARVIX_H */
