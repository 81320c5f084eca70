#pragma once
// What a file is, in the four words every command, form and binding uses, and the one judgement
// of a file they all take them from.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "FileIO.h"
#include "Log.h"
#include "tarvix.h"

class FailureTrace;
class Mp4FileParser;
class ByteSource;
struct ProtectionReport;

// The four statuses, in the order the tool counts and lists them. Their values are those of the C
// API's tarvix_status: one vocabulary, with one set of numbers.
enum class FileStatus : int {
    kProtected = TARVIX_STATUS_PROTECTED,    // a video or sound track is protected, whatever the scheme
    kClear = TARVIX_STATUS_CLEAR,            // the file parsed and no video or sound track is protected
    kUnparsed = TARVIX_STATUS_UNPARSED,      // the box structure did not parse (the export answers 0)
    kUnreadable = TARVIX_STATUS_UNREADABLE,  // the file could not be opened or read
};
constexpr int kFileStatusCount = 4;
static_assert(TARVIX_STATUS_PROTECTED == 0 && TARVIX_STATUS_CLEAR == 1 && TARVIX_STATUS_UNPARSED == 2 &&
                  TARVIX_STATUS_UNREADABLE == kFileStatusCount - 1,
              "the statuses count from 0 in the order they are listed, one bit each in a mask");

// "protected", "clear", "unparsed", "unreadable"; "unreadable" for a value out of range.
const char* FileStatusName(FileStatus status);
// The status of a name; false for any other text (names are lower case, matched exactly).
bool ParseFileStatus(std::string_view name, FileStatus& status);
// "protected,clear" -> one bit per status (bit i for the status of value i). False for an empty
// list, an empty item or an unknown name; `mask` is then 0.
bool ParseFileStatusList(std::string_view list, unsigned& mask);
constexpr unsigned FileStatusBit(FileStatus status) { return 1u << static_cast<int>(status); }

// The judgement of one file, in plain storage: no member owns memory, so it can be kept in an
// array, copied, or filled for a C caller.
struct FileJudgement {
    static constexpr size_t kMaxSchemes = 8;     // distinct schemes kept; see moreSchemes
    static constexpr size_t kSchemeSize = 12;    // a scheme's UTF-8 bytes and its 0
    static constexpr size_t kFailureSize = 768;  // the failure path and its 0

    FileStatus status = FileStatus::kUnreadable;
    int32_t verdict = 0;  // the export's answer: 1 only for a 'drms' video or sound track
    bool parsed = false;  // the box structure parsed
    int32_t reason = -1;  // the walk's reason code (0 parsed); -1 when the file was not walked
    // Where the walk failed, "moov/trak[2]/mdia: no minf"; empty when it did not.
    char failure[kFailureSize] = {};
    // The protection schemes of the video and sound tracks' protected entries, sorted and
    // distinct, each as its four characters in UTF-8 ("unknown" where an entry names none).
    char schemes[kMaxSchemes][kSchemeSize] = {};
    uint32_t schemeCount = 0;
    bool moreSchemes = false;  // the file names more distinct schemes than are kept
    int openError = 0;         // errno of a failed open (kErrorNotRegularFile: not a regular file)
    int64_t bytes = -1;        // the file's size; -1 when it could not be opened
    // The protection report could not be read whole (its item limit, or memory ran out): the
    // status and schemes come from what it read before.
    bool reportIncomplete = false;
    // Memory ran out: before the file was tried, or while it was parsed or its report read (the
    // system refused an allocation, or the shared budget of a scan had no room). The rest says
    // what was read before. The bound on what one file may make a parse hold is a rule of the
    // parse, not this: a file past it is judged by what the parse made of it.
    bool outOfMemory = false;
};

// Judges the file at a path in the system's own form (bytes on POSIX, UTF-8 on Windows): opens it
// once, parses its box structure as the export does, and reads its protection report through the
// same open file, both under one parse budget. Never throws; when memory runs out, outOfMemory is
// set (and with no memory to parse at all, the file comes out unparsed). A read that fails part-way makes the file unreadable (EIO). With `report`,
// the protection report is kept there too (left empty for a file that did not open). The parse's
// diagnostics go to `log`. `open` says how the path is opened (a link at it refused, for the scan).
void JudgeFile(const char* nativePath, FileJudgement& out, ProtectionReport* report = nullptr,
               const LogTarget& log = LogTarget(), const OpenOptions& open = {});
// The same for the bytes of any source (kept alive by the caller during the call); a source that
// cannot tell its size is unreadable, with the errno it left.
void JudgeSource(ByteSource* source, FileJudgement& out, ProtectionReport* report = nullptr,
                 const LogTarget& log = LogTarget());
// The judgement of a file `parser` has walked (`parsed`: its walk's answer), its reader still
// open: for a caller that keeps the parse model (`trace`: the parser's failure trace, or null).
// The caller makes one ParseBudget for the parse and this call, so that memory running out in
// either sets outOfMemory.
void JudgeParsed(Mp4FileParser& parser, bool parsed, const FailureTrace* trace, FileJudgement& out,
                 ProtectionReport* report = nullptr);
