// The C functions of the public header: each turns its source into a byte source of the library,
// judges it with the same code as the tool, and copies the judgement into the caller's result, or
// writes the same JSON as the tool. Nothing is kept between calls, and no exception leaves a call.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>
#include "ByteSource.h"
#include "FailureTrace.h"
#include "FileIO.h"
#include "FileStatus.h"
#include "Log.h"
#include "ModelWriter.h"
#include "Mp4FileParser.h"
#include "ParseBudget.h"
#include "ProtectionJson.h"
#include "ProtectionReport.h"
#include "ProtectionText.h"
#include "StatusLine.h"
#include "TextConv.h"
#include "TextEscape.h"
#include "Utf.h"
#include "tarvix.h"

static_assert(FileJudgement::kMaxSchemes == TARVIX_MAX_SCHEMES && FileJudgement::kSchemeSize == TARVIX_SCHEME_SIZE &&
                  FileJudgement::kFailureSize == TARVIX_FAILURE_SIZE,
              "a judgement fits the C result whole");

namespace {

// An enum as the caller stored it. A C caller may store any int there; reading it through the
// enum type would be undefined for a value outside the enum's range, so it is read as its integer.
template <typename Enum>
int StoredValue(const Enum& stored) {
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &stored, sizeof value);
    return static_cast<int>(value);
}

int KindOf(const tarvix_source& source) { return StoredValue(source.kind); }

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

// The library's log target of one call: each message goes, in UTF-8 with the source's name, to the
// caller's function when there is one, and is kept for the model's "log" when asked; with
// neither, it goes where the export's messages go.
struct CallLog {
    tarvix_log_function function = nullptr;
    void* user = nullptr;
    const char* name = "";
    std::vector<std::string>* kept = nullptr;

    static void Write(void* self, const char16_t* message) {
        const CallLog* log = static_cast<const CallLog*>(self);
        // A message that cannot be converted for want of memory is dropped, not thrown.
        try {
            const std::string text = Utf16ToUtf8(message);
            if (log->kept) log->kept->push_back(text);
            if (log->function) log->function(log->user, text.c_str(), log->name);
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

// One call: the source opened as its kind says, parsed, and judged with its protection report;
// the parser and the report stay for the JSON forms until the call ends.
class Call {
public:
    Call(const tarvix_source& source, const tarvix_options* options, std::vector<std::string>* keptLog)
        : source(source), memory(source.data, source.size), reader(source.reader) {
        if (KindOf(source) == TARVIX_SOURCE_FILE) file.Borrow(NativeOf(source.file));
        log.name = NameOf(source, nameRoom);
        log.kept = keptLog;
        if (options && options->log) {
            log.function = options->log;
            log.user = options->log_user;
        }
        if (log.function || log.kept) parser.log = LogTarget{CallLog::Write, &log};
        parser.failureTrace = &trace;
    }

    // False when memory for the call ran out (the judgement then says what was read before).
    bool Run(ProtectionReport* report) {
        ParseBudget budget;  // the parse's and the report's
        JudgeParsed(parser, Parse() != 0, &trace, judgement, report);
        return !judgement.outOfMemory;
    }

    const char* Name() const { return log.name; }

    Mp4FileParser parser;
    FailureTrace trace;
    FileJudgement judgement;

private:
    int Parse() {
        switch (KindOf(source)) {
            case TARVIX_SOURCE_PATH: return parser.ParseFileNative(source.path);
            case TARVIX_SOURCE_PATH16: return parser.ParseFile(reinterpret_cast<const char16_t*>(source.path16));
            case TARVIX_SOURCE_FILE: return parser.ParseSource(&file);
            case TARVIX_SOURCE_MEMORY: return parser.ParseSource(&memory);
            case TARVIX_SOURCE_READER: return parser.ParseSource(&reader);
        }
        return 0;
    }

    const tarvix_source& source;
    FileSource file;
    MemorySource memory;
    CallbackSource reader;
    std::string nameRoom;
    CallLog log;
};

// The JSON text of one call into the caller's buffer (with its 0) or a block of its own.
tarvix_error Deliver(const std::string& text, char* buffer, size_t capacity, char** allocated, size_t* length) {
    if (length) *length = text.size();
    if (allocated) {
        char* block = static_cast<char*>(std::malloc(text.size() + 1));
        if (!block) return TARVIX_ERROR_MEMORY;
        std::memcpy(block, text.data(), text.size() + 1);
        *allocated = block;
        return TARVIX_OK;
    }
    if (!buffer || capacity <= text.size()) {
        if (buffer && capacity > 0) buffer[0] = '\0';
        return TARVIX_ERROR_TOO_SMALL;
    }
    std::memcpy(buffer, text.data(), text.size() + 1);
    return TARVIX_OK;
}

enum class Form { kProtectionJson, kProtectionText, kInspectJson, kInspectText };

// The model of a judged call, as inspect writes it.
void FillModel(const Call& call, InspectResult& model) {
    const FileJudgement& j = call.judgement;
    model.path = call.Name();
    model.status = j.status;
    for (uint32_t i = 0; i < j.schemeCount; ++i) model.schemes.push_back(j.schemes[i]);
    model.verdict = j.verdict;
    model.parsed = j.parsed;
    model.reason = call.parser.LastReason();
    model.failure = j.failure;
    model.parser = &call.parser;
}

tarvix_error Render(Form form, const tarvix_source* source, const tarvix_options* options, char* buffer,
                    size_t capacity, char** allocated, size_t* length, tarvix_result* result) {
    if (length) *length = 0;
    if (allocated) *allocated = nullptr;
    if (result) FillResult(FileJudgement(), *result);
    if (!source || !SourceIsValid(*source) || !length || (!allocated && capacity > 0 && !buffer))
        return TARVIX_ERROR_ARGUMENT;
    try {
        std::string text;
        if (form == Form::kProtectionJson || form == Form::kProtectionText) {
            ProtectionReport report;
            std::vector<std::string> unasked;  // the report has no place for diagnostics
            Call call(*source, options, &unasked);
            call.parser.keepSoundLists = false;  // the report shows no parse model
            if (!call.Run(&report)) return TARVIX_ERROR_MEMORY;
            if (result) FillResult(call.judgement, *result);
            const ScanResult status = ResultOf(call.judgement);
            text = form == Form::kProtectionJson ? ProtectionAsJson(call.Name(), status, report)
                                                 : ProtectionAsText(call.Name(), status, report);
        } else {
            // Texts of the file are read as the tool reads them: as UTF-8 under the plain C locale.
            TextLocaleScope textLocale;
            InspectResult model;
            Call call(*source, options, &model.log);
            if (!call.Run(nullptr)) return TARVIX_ERROR_MEMORY;
            if (result) FillResult(call.judgement, *result);
            FillModel(call, model);
            text = form == Form::kInspectJson ? ModelAsJson(model) : ModelAsText(model);
        }
        return Deliver(text, buffer, capacity, allocated, length);
    } catch (const std::bad_alloc&) {
        return TARVIX_ERROR_MEMORY;
    } catch (...) {
        return TARVIX_ERROR_INTERNAL;
    }
}

// A text field of the result up to its 0, or whole when the caller left none.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, static_cast<size_t>(std::find(field, field + N, '\0') - field));
}

// A C caller's result as the line writers take it. The reason of an unreadable file is its text,
// as the result holds it.
bool StatusOfResult(const tarvix_result& r, ScanResult& out) {
    const int status = StoredValue(r.status);
    if (status < 0 || status >= kFileStatusCount) return false;
    out.status = static_cast<FileStatus>(status);
    out.verdict = r.verdict;
    out.parsed = r.parsed != 0;
    out.reason = r.reason;
    out.bytes = r.size;
    out.error = r.error;
    const int count = std::min<int>(std::max<int>(r.scheme_count, 0), TARVIX_MAX_SCHEMES);
    for (int i = 0; i < count; ++i) out.schemes.push_back(FieldText(r.schemes[i]));
    return true;
}

tarvix_error Line(const tarvix_result* result, const char* path, tarvix_line_form form, char* buffer, size_t capacity,
                  char** allocated, size_t* length) {
    if (length) *length = 0;
    if (allocated) *allocated = nullptr;
    if (!result || !path || !length || (!allocated && capacity > 0 && !buffer)) return TARVIX_ERROR_ARGUMENT;
    try {
        ScanResult status;
        if (!StatusOfResult(*result, status)) return TARVIX_ERROR_ARGUMENT;
        const std::string_view reason = FieldText(result->error_text);
        std::string text;
        switch (StoredValue(form)) {
            case TARVIX_LINE_TEXT:
                AppendTextLine(text, path, status, reason);
                text.pop_back();  // the line's newline is the caller's
                break;
            case TARVIX_LINE_JUDGE_JSON: AppendJudgeJson(text, path, status, reason); break;
            case TARVIX_LINE_SCAN_JSON: AppendScanJson(text, path, status, reason); break;
            default: return TARVIX_ERROR_ARGUMENT;
        }
        return Deliver(text, buffer, capacity, allocated, length);
    } catch (const std::bad_alloc&) {
        return TARVIX_ERROR_MEMORY;
    } catch (...) {
        return TARVIX_ERROR_INTERNAL;
    }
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
    FillResult(FileJudgement(), *result);
    if (!source || !SourceIsValid(*source)) return TARVIX_ERROR_ARGUMENT;
    try {
        Call call(*source, options, nullptr);
        call.parser.keepSoundLists = false;  // a judgement shows no parse model
        const bool ran = call.Run(nullptr);
        FillResult(call.judgement, *result);
        return ran ? TARVIX_OK : TARVIX_ERROR_MEMORY;
    } catch (const std::bad_alloc&) {
        return TARVIX_ERROR_MEMORY;
    } catch (...) {
        return TARVIX_ERROR_INTERNAL;
    }
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_json(const tarvix_source* source,
                                                               const tarvix_options* options, char* buffer,
                                                               size_t capacity, size_t* length, tarvix_result* result) {
    return Render(Form::kProtectionJson, source, options, buffer, capacity, nullptr, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_json_alloc(const tarvix_source* source,
                                                                     const tarvix_options* options, char** text,
                                                                     size_t* length, tarvix_result* result) {
    if (!text) return TARVIX_ERROR_ARGUMENT;
    return Render(Form::kProtectionJson, source, options, nullptr, 0, text, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_json(const tarvix_source* source, const tarvix_options* options,
                                                            char* buffer, size_t capacity, size_t* length,
                                                            tarvix_result* result) {
    return Render(Form::kInspectJson, source, options, buffer, capacity, nullptr, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_json_alloc(const tarvix_source* source,
                                                                  const tarvix_options* options, char** text,
                                                                  size_t* length, tarvix_result* result) {
    if (!text) return TARVIX_ERROR_ARGUMENT;
    return Render(Form::kInspectJson, source, options, nullptr, 0, text, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_text(const tarvix_source* source,
                                                               const tarvix_options* options, char* buffer,
                                                               size_t capacity, size_t* length, tarvix_result* result) {
    return Render(Form::kProtectionText, source, options, buffer, capacity, nullptr, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_protection_text_alloc(const tarvix_source* source,
                                                                     const tarvix_options* options, char** text,
                                                                     size_t* length, tarvix_result* result) {
    if (!text) return TARVIX_ERROR_ARGUMENT;
    return Render(Form::kProtectionText, source, options, nullptr, 0, text, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_text(const tarvix_source* source, const tarvix_options* options,
                                                            char* buffer, size_t capacity, size_t* length,
                                                            tarvix_result* result) {
    return Render(Form::kInspectText, source, options, buffer, capacity, nullptr, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_inspect_text_alloc(const tarvix_source* source,
                                                                  const tarvix_options* options, char** text,
                                                                  size_t* length, tarvix_result* result) {
    if (!text) return TARVIX_ERROR_ARGUMENT;
    return Render(Form::kInspectText, source, options, nullptr, 0, text, length, result);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_result_line(const tarvix_result* result, const char* path,
                                                           tarvix_line_form form, char* buffer, size_t capacity,
                                                           size_t* length) {
    return Line(result, path, form, buffer, capacity, nullptr, length);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_result_line_alloc(const tarvix_result* result, const char* path,
                                                                 tarvix_line_form form, char** text, size_t* length) {
    if (!text) return TARVIX_ERROR_ARGUMENT;
    return Line(result, path, form, nullptr, 0, text, length);
}

TARVIX_EXPORT tarvix_error TARVIX_CDECL tarvix_escape_line(const char* bytes, size_t size, char* buffer,
                                                           size_t capacity, size_t* length) {
    if (length) *length = 0;
    if ((!bytes && size > 0) || !length || (capacity > 0 && !buffer)) return TARVIX_ERROR_ARGUMENT;
    try {
        return Deliver(EscapeForLine(std::string_view(bytes ? bytes : "", size)), buffer, capacity, nullptr, length);
    } catch (const std::bad_alloc&) {
        return TARVIX_ERROR_MEMORY;
    } catch (...) {
        return TARVIX_ERROR_INTERNAL;
    }
}

TARVIX_EXPORT void TARVIX_CDECL tarvix_free(void* block) { std::free(block); }

TARVIX_EXPORT const char* TARVIX_CDECL tarvix_version(void) { return TARVIX_VERSION; }

TARVIX_EXPORT const char* TARVIX_CDECL tarvix_status_text(tarvix_status status) {
    const int value = StoredValue(status);
    if (value < 0 || value >= kFileStatusCount) return "invalid status";
    return FileStatusName(static_cast<FileStatus>(value));
}

TARVIX_EXPORT const char* TARVIX_CDECL tarvix_error_text(tarvix_error error) {
    switch (StoredValue(error)) {
        case TARVIX_OK: return "no error";
        case TARVIX_ERROR_ARGUMENT: return "invalid argument";
        case TARVIX_ERROR_MEMORY: return "out of memory";
        case TARVIX_ERROR_TOO_SMALL: return "buffer too small";
        case TARVIX_ERROR_INTERNAL: return "internal error";
        case TARVIX_END: return "end of the scan";
        case TARVIX_ERROR_THREAD: return "cannot start a thread";
    }
    return "invalid error code";
}

}  // extern "C"
