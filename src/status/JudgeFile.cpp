#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include "FailureTrace.h"
#include "FileStatus.h"
#include "Mp4FileParser.h"
#include "Mp4StreamReader.h"
#include "ParseBudget.h"
#include "ProtectionReport.h"
#include "Verdict.h"

static_assert(FileJudgement::kFailureSize == FailureTrace::kTextSize, "the failure path fits whole");

namespace {
void CopyText(char* out, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The schemes of the report into the judgement's own room. A scheme longer than the room (none
// is: four characters take at most eight bytes) is cut at a character's start.
void KeepSchemes(const BudgetList<BudgetText>& schemes, FileJudgement& out) {
    for (std::string_view s : schemes) {
        if (out.schemeCount == FileJudgement::kMaxSchemes) {
            out.moreSchemes = true;
            return;
        }
        std::string_view cut = s.substr(0, FileJudgement::kSchemeSize - 1);
        while (cut.size() < s.size() && !cut.empty() && (static_cast<unsigned char>(s[cut.size()]) & 0xC0) == 0x80)
            cut.remove_suffix(1);
        CopyText(out.schemes[out.schemeCount++], FileJudgement::kSchemeSize, cut);
    }
}

// The protection half of the judgement, read through the parser's open file from its start.
// Memory running out leaves what was known before and marks the report incomplete.
void ReadProtection(Mp4FileParser& parser, FileJudgement& out, ProtectionReport* kept) {
    ProtectionReport own;
    ProtectionReport& report = kept ? *kept : own;
    ReadProtectionReport(parser.reader, report);
    out.reportIncomplete = report.incomplete;
    const bool protects = report.ProtectsMedia();
    BudgetList<BudgetText> schemes;
    if (!report.MediaSchemesInto(schemes)) out.reportIncomplete = true;
    KeepSchemes(schemes, out);
    if (!out.parsed) {
        out.status = FileStatus::kUnparsed;
    } else if (out.verdict || protects) {
        out.status = FileStatus::kProtected;
        // Protection signalled where no entry names a scheme still names one.
        if (out.schemeCount == 0) CopyText(out.schemes[out.schemeCount++], FileJudgement::kSchemeSize, "unknown");
    } else {
        out.status = FileStatus::kClear;
    }
}
}  // namespace

void JudgeParsed(Mp4FileParser& parser, bool parsed, const FailureTrace* trace, FileJudgement& out,
                 ProtectionReport* report) {
    out = FileJudgement();
    if (report) *report = ProtectionReport();  // moves empty lists in: allocates nothing
    out.parsed = parsed;
    out.reason = parser.LastReason();
    if (!parser.reader || !parser.reader->IsOpen()) {
        out.parsed = false;
        out.openError = parser.LastOpenError();
        // No error from the system: memory ran out before the file was tried.
        if (out.openError == 0) {
            out.outOfMemory = true;
            out.status = FileStatus::kUnparsed;
            if (trace) trace->Format(out.failure, sizeof out.failure);
            return;
        }
        out.status = FileStatus::kUnreadable;
        return;
    }
    out.bytes = parser.reader->GetSize();
    out.verdict = out.parsed ? ProtectedTrackVerdict(parser.context) : 0;
    if (trace) trace->Format(out.failure, sizeof out.failure);
    // The report draws on the parse's budget for memory, and inflates the compressed movies anew
    // with an allowance of its own, as a parse does.
    ParseBudget::RestartInflating();
    ReadProtection(parser, out, report);
    // Memory that ran out under the budget of the parse and the report (the caller's) leaves an
    // answer of what was read before, not one of the file.
    const ParseBudget* budget = ParseBudget::Current();
    if (budget && budget->AllocationFailed()) out.outOfMemory = true;
    // Bytes the source failed to deliver were read as zeros: nothing said about them holds.
    if (parser.reader->ReadFailed()) {
        out.status = FileStatus::kUnreadable;
        out.openError = EIO;
    }
}

namespace {
// Opens with `open` (which parses the file with the parser it is given), then judges what it read.
template <typename Open>
void Judge(Open open, bool named, FileJudgement& out, ProtectionReport* report, const LogTarget& log) {
    Mp4FileParser parser;
    FailureTrace trace;
    parser.failureTrace = &trace;
    parser.log = log;
    parser.keepSoundLists = false;  // the judgement shows no parse model
    ParseBudget budget;             // the parse's and the report's
    const bool parsed = named && open(parser) != 0;
    JudgeParsed(parser, parsed, &trace, out, report);
    if (!named) {
        out.status = FileStatus::kUnreadable;
        out.openError = EINVAL;
        out.outOfMemory = false;
        out.failure[0] = '\0';
    }
}
}  // namespace

void JudgeFile(const char* nativePath, FileJudgement& out, ProtectionReport* report, const LogTarget& log,
               const OpenOptions& open) {
    Judge([nativePath, &open](Mp4FileParser& p) { return p.ParseFileNative(nativePath, open); }, nativePath != nullptr,
          out, report, log);
}

void JudgeSource(ByteSource* source, FileJudgement& out, ProtectionReport* report, const LogTarget& log) {
    Judge([source](Mp4FileParser& p) { return p.ParseSource(source); }, source != nullptr, out, report, log);
}
