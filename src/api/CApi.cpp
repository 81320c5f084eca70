// The C functions of the public header: each turns its source into a byte source of the library,
// judges it with the same code as the tool, and copies the judgement into the caller's result.
// Nothing is kept between calls, and no exception leaves a call.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include "ByteSource.h"
#include "FileIO.h"
#include "FileStatus.h"
#include "Log.h"
#include "Utf.h"
#include "tarvix.h"

static_assert(FileJudgement::kMaxSchemes == TARVIX_MAX_SCHEMES && FileJudgement::kSchemeSize == TARVIX_SCHEME_SIZE &&
                  FileJudgement::kFailureSize == TARVIX_FAILURE_SIZE,
              "a judgement fits the C result whole");

namespace {

// The kind as the caller stored it. A C caller may store any int there; reading it through the
// enum type would be undefined for a value outside the enum's range, so it is read as its integer.
int KindOf(const tarvix_source& source) {
    std::underlying_type_t<tarvix_source_kind> kind;
    std::memcpy(&kind, &source.kind, sizeof kind);
    return static_cast<int>(kind);
}

// A reader of the caller's own, through its two callbacks.
class CallbackSource final : public ByteSource {
public:
    explicit CallbackSource(const tarvix_reader& reader) : reader(reader) {}
    // A reader may deliver less than asked before its end (a network stream's chunk): it is asked
    // again for the rest, until it has given all, says its end is reached (0), or fails.
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count) {
            const int64_t left = count - done;
            const int64_t got =
                reader.read(reader.user, out + done, static_cast<size_t>(left), static_cast<uint64_t>(offset + done));
            if (got < 0 || got > left) return -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    int64_t Size() override {
        const int64_t size = reader.size(reader.user);
        if (size < 0) errno = EIO;
        return size;
    }

private:
    tarvix_reader reader;
};

// The source's name for diagnostics, in `room` when it has to be made.
const char* NameOf(const tarvix_source& source, std::string& room) {
    if (source.name) return source.name;
    switch (KindOf(source)) {
        case TARVIX_SOURCE_PATH: return source.path;
        case TARVIX_SOURCE_PATH16:
            room = Utf16ToUtf8(reinterpret_cast<const char16_t*>(source.path16));
            return room.c_str();
        case TARVIX_SOURCE_FILE: {
            char text[40];
#if defined(_WIN32)
            std::snprintf(text, sizeof text, "handle %p", source.file);
#else
            std::snprintf(text, sizeof text, "fd %d", source.file);
#endif
            room = text;
            return room.c_str();
        }
        case TARVIX_SOURCE_MEMORY: return "memory";
        case TARVIX_SOURCE_READER: return "reader";
    }
    return "";
}

// The caller's log function behind the library's log target: the message in UTF-8 with the name.
struct CallerLog {
    tarvix_log_function function;
    void* user;
    const char* name;

    static void Write(void* self, const char16_t* message) {
        const CallerLog* log = static_cast<const CallerLog*>(self);
        // A message that cannot be converted for want of memory is dropped, not thrown.
        try {
            const std::string text = Utf16ToUtf8(message);
            log->function(log->user, text.c_str(), log->name);
        } catch (...) {}
    }
};

bool SourceIsValid(const tarvix_source& source) {
    switch (KindOf(source)) {
        case TARVIX_SOURCE_PATH: return source.path != nullptr;
        case TARVIX_SOURCE_PATH16: return source.path16 != nullptr;
        case TARVIX_SOURCE_FILE: return true;
        case TARVIX_SOURCE_MEMORY: return source.data != nullptr || source.size == 0;
        case TARVIX_SOURCE_READER: return source.reader.read != nullptr && source.reader.size != nullptr;
    }
    return false;
}

NativeFile NativeOf(tarvix_file file) {
    NativeFile native;
#if defined(_WIN32)
    native.handle = file ? reinterpret_cast<intptr_t>(file) : -1;
#else
    native.handle = file >= 0 ? static_cast<intptr_t>(file) : -1;
#endif
    return native;
}

void FillResult(const FileJudgement& j, tarvix_result& r) {
    std::memset(&r, 0, sizeof r);
    r.status = static_cast<tarvix_status>(static_cast<int>(j.status));
    r.verdict = j.verdict;
    r.parsed = j.parsed ? 1 : 0;
    r.reason = j.reason;
    r.scheme_count = static_cast<int32_t>(j.schemeCount);
    r.more_schemes = j.moreSchemes ? 1 : 0;
    r.report_incomplete = j.reportIncomplete ? 1 : 0;
    r.size = j.bytes;
    std::memcpy(r.schemes, j.schemes, sizeof r.schemes);
    std::memcpy(r.failure, j.failure, sizeof r.failure);
    if (j.status == FileStatus::kUnreadable) {
        // What is not a regular file has no number of the system's own.
        r.error = j.openError == kErrorNotRegularFile ? EINVAL : j.openError;
        OpenErrorTextInto(j.openError, r.error_text, sizeof r.error_text);
    }
}

tarvix_error Judge(const tarvix_source& source, const tarvix_options* options, FileJudgement& out) {
    std::string nameRoom;
    CallerLog callerLog{nullptr, nullptr, nullptr};
    LogTarget log;
    if (options && options->log) {
        callerLog = CallerLog{options->log, options->log_user, NameOf(source, nameRoom)};
        log.write = CallerLog::Write;
        log.user = &callerLog;
    }
    switch (KindOf(source)) {
        case TARVIX_SOURCE_PATH: JudgeFile(source.path, out, nullptr, log); break;
        case TARVIX_SOURCE_PATH16:
            JudgeFile16(reinterpret_cast<const char16_t*>(source.path16), out, nullptr, log);
            break;
        case TARVIX_SOURCE_FILE: {
            FileSource file;
            file.Borrow(NativeOf(source.file));
            JudgeSource(&file, out, nullptr, log);
            break;
        }
        case TARVIX_SOURCE_MEMORY: {
            MemorySource memory(source.data, source.size);
            JudgeSource(&memory, out, nullptr, log);
            break;
        }
        case TARVIX_SOURCE_READER: {
            CallbackSource reader(source.reader);
            JudgeSource(&reader, out, nullptr, log);
            break;
        }
    }
    return out.outOfMemory ? TARVIX_ERROR_MEMORY : TARVIX_OK;
}

}  // namespace

extern "C" {

TARVIX_EXPORT void TARVIX_CDECL tarvix_source_path(tarvix_source* source, const char* path) {
    if (!source) return;
    *source = tarvix_source();
    source->kind = TARVIX_SOURCE_PATH;
    source->path = path;
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_source_path16(tarvix_source* source, const TarvixPathChar* path) {
    if (!source) return;
    *source = tarvix_source();
    source->kind = TARVIX_SOURCE_PATH16;
    source->path16 = path;
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_source_file(tarvix_source* source, tarvix_file file) {
    if (!source) return;
    *source = tarvix_source();
    source->kind = TARVIX_SOURCE_FILE;
    source->file = file;
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_source_memory(tarvix_source* source, const void* data, size_t size) {
    if (!source) return;
    *source = tarvix_source();
    source->kind = TARVIX_SOURCE_MEMORY;
    source->data = data;
    source->size = size;
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_source_reader(tarvix_source* source, const tarvix_reader* reader) {
    if (!source) return;
    *source = tarvix_source();
    source->kind = TARVIX_SOURCE_READER;
    if (reader) source->reader = *reader;
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_judge(const tarvix_source* source, const tarvix_options* options,
                                                     tarvix_result* result) {
    if (!result) return TARVIX_ERROR_ARGUMENT;
    FileJudgement judgement;
    FillResult(judgement, *result);
    if (!source || !SourceIsValid(*source)) return TARVIX_ERROR_ARGUMENT;
    try {
        const tarvix_error error = Judge(*source, options, judgement);
        FillResult(judgement, *result);
        return error;
    } catch (const std::bad_alloc&) {
        return TARVIX_ERROR_MEMORY;
    } catch (...) {
        return TARVIX_ERROR_INTERNAL;
    }
}

TARVIX_EXPORT const char* TARVIX_CDECL tarvix_version(void) { return TARVIX_VERSION; }

TARVIX_EXPORT const char* TARVIX_CDECL tarvix_status_text(tarvix_status status) {
    const int value = static_cast<int>(status);
    if (value < 0 || value >= kFileStatusCount) return "invalid status";
    return FileStatusName(static_cast<FileStatus>(value));
}

TARVIX_EXPORT const char* TARVIX_CDECL tarvix_error_text(tarvix_error error) {
    switch (error) {
        case TARVIX_OK: return "no error";
        case TARVIX_ERROR_ARGUMENT: return "invalid argument";
        case TARVIX_ERROR_MEMORY: return "out of memory";
        case TARVIX_ERROR_TOO_SMALL: return "buffer too small";
        case TARVIX_ERROR_INTERNAL: return "internal error";
    }
    return "invalid error code";
}

}  // extern "C"
