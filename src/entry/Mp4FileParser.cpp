#include "Mp4FileParser.h"
#include <cerrno>
#include <cstdint>
#include <optional>
#include <type_traits>
#include "BoxFTYP.h"
#include "BoxMOOF.h"
#include "BoxMOOV.h"
#include "FragmentMerge.h"
#include "Mp4StreamReader.h"
#include "ParseBudget.h"
#include "ParseContext.h"

namespace {
constexpr int64_t kMinFileSize = 20;

// The top level reads the 64-bit size form. Nothing is read after the walk, so it never moves
// the reader back to the end of the file.
constexpr ChildLoopRules kTopLevelRules = [] {
    ChildLoopRules rules;
    rules.header = HeaderKind::kTopLevel;
    rules.keepOverrunPosition = true;
    rules.failWithoutFinalSkip = true;
    return rules;
}();

// Types a QuickTime movie without a file type box may start with.
bool IsQuickTimeFirstBox(FourCC type) {
    switch (type) {
        case fourcc::wide:
        case fourcc::free_:
        case fourcc::skip:
        case fourcc::mdat:
        case fourcc::pnot:
        case fourcc::moov: return true;
        default: return false;
    }
}
}  // namespace

Mp4FileParser::~Mp4FileParser() { Close(); }

void Mp4FileParser::Close() {
    delete reader;
    reader = nullptr;
    // The context goes before the boxes: no box touches a record while records are destroyed.
    delete context;
    context = nullptr;
    delete fileTypeBox;
    fileTypeBox = nullptr;
    delete movieBox;
    movieBox = nullptr;
    fragmentCount = 0;
}

int Mp4FileParser::ParseFile(const char16_t* path) { return ParseOpened(path); }

int Mp4FileParser::ParseFileNative(const char* path, const OpenOptions& options) {
    nativeOptions = options;
    return ParseOpened(path);
}

int Mp4FileParser::ParseSource(ByteSource* source) { return ParseOpened(source); }

template <typename From>
int Mp4FileParser::ParseOpened(From from) {
    Close();
    lastReason = -1;
    openError = 0;
    if (failureTrace) failureTrace->Clear();
    if (!from) return 0;
    reader = new (std::nothrow) Mp4StreamReader();
    context = new (std::nothrow) ParseContext();
    if (!reader || !context) {
        lastReason = kUnreadable;
        if (failureTrace) failureTrace->Fail("out of memory");
        return 0;
    }
    bool opened;
    if constexpr (std::is_same_v<From, const char*>) {
        opened = reader->OpenNative(from, nativeOptions);
    } else if constexpr (std::is_same_v<From, ByteSource*>) {
        opened = reader->Attach(from);
    } else {
        opened = reader->Open(from);
    }
    if (!opened) {
        openError = errno;
        lastReason = kUnreadable;
        if (failureTrace) failureTrace->Fail("cannot be opened");
        return 0;
    }
    reader->failureTrace = failureTrace;
    context->log = log;
    context->keepSoundLists = keepSoundLists;
    // The reader stays open until Close, past every use of the tables.
    context->streamTables = true;
    {
        // Tables and lists of this parse draw on one budget (see ParseBudget): the caller's, when
        // one is in force for the parse and what is read after it, else its own.
        std::optional<ParseBudget> budget;
        if (!ParseBudget::InForce()) budget.emplace();
        lastReason = Walk();
    }
    return lastReason == kOk ? 1 : 0;
}

ChildResult Mp4FileParser::ParseFragment(const BoxHeader& box) {
    BoxMOOF* fragment = NewBox<BoxMOOF>();
    if (!fragment || !fragment->Parse(reader, box.PayloadSize(), nullptr)) {
        delete fragment;
        return ChildResult::kFailed;
    }
    // The runs' records are read from the file again by the merge. Once merged, nothing reads
    // the fragment again.
    MergeFragment(fragment, movieBox, reader, context);
    delete fragment;
    ++fragmentCount;
    return ChildResult::kParsed;
}

int32_t Mp4FileParser::Walk() {
    const int64_t fileSize = reader->GetSize();
    if (fileSize < kMinFileSize) {
        NoteFailure(reader, "shorter than 20 bytes");
        return kUnreadable;
    }

    // The first box decides the kind of file; its 64-bit size form is not read here.
    const BoxHeader first = ReadBoxHeader(reader, fileSize, HeaderKind::kChild);
    int64_t consumed = 0;
    if (first.type == fourcc::ftyp) {
        fileTypeBox = NewBox<BoxFTYP>();
        if (!fileTypeBox || !fileTypeBox->Parse(reader, first.PayloadSize(), context)) {
            if (failureTrace) failureTrace->Enter(first.type, 1);
            return kBadFileType;
        }
        consumed = first.size;
    } else if (IsQuickTimeFirstBox(first.type)) {
        context->fileKind = FileKind::kQuickTime;
        reader->Seek(0);
    } else {
        if (failureTrace) {
            failureTrace->Fail("not a box a movie file starts with");
            failureTrace->Enter(first.type, 1);
        }
        return kNotAMovie;
    }

    const int reason = RunChildLoop(reader, fileSize, consumed, kTopLevelRules, [&](const BoxHeader& box) {
        // The movie and fragment boxes are read whole: one fetch serves their payload.
        switch (box.type) {
            case fourcc::moov:
                reader->WillRead(box.PayloadSize());
                return ParseReplacing(movieBox, reader, box, context);
            case fourcc::moof: reader->WillRead(box.PayloadSize()); return ParseFragment(box);
            default: return ChildResult::kUnknown;
        }
    });
    if (reason != 0) return kBoxFailed;
    if (!movieBox) {
        NoteFailure(reader, "no moov");
        return kNoMovieBox;
    }
    return kOk;
}
