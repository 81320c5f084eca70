#include "Mp4FileParser.h"
#include <cerrno>
#include <cstdint>
#include <type_traits>
#include "BoxFTYP.h"
#include "BoxMOOF.h"
#include "BoxMOOV.h"
#include "FragmentMerge.h"
#include "Mp4StreamReader.h"
#include "ParseContext.h"

namespace {
constexpr int64_t kMinFileSize = 20;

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

Mp4FileParser::~Mp4FileParser() {
    Close();
    fragments.Release();
}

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
    for (BoxMOOF* fragment : fragments) delete fragment;
    fragments.Clear();
}

int Mp4FileParser::ParseFile(const char16_t* path) { return ParseOpened(path); }

int Mp4FileParser::ParseFileNative(const char* path) { return ParseOpened(path); }

template <typename Path>
int Mp4FileParser::ParseOpened(Path path) {
    Close();
    lastReason = -1;
    openError = 0;
    if (!path) return 0;
    reader = new (std::nothrow) Mp4StreamReader();
    context = new (std::nothrow) ParseContext();
    if (!reader || !context) {
        lastReason = kUnreadable;
        return 0;
    }
    bool opened;
    if constexpr (std::is_same_v<Path, const char*>) {
        opened = reader->OpenNative(path);
    } else {
        opened = reader->Open(path);
    }
    if (!opened) {
        openError = errno;
        lastReason = kUnreadable;
        return 0;
    }
    lastReason = Walk();
    return lastReason == kOk ? 1 : 0;
}

int32_t Mp4FileParser::Walk() {
    const int64_t fileSize = reader->GetSize();
    if (fileSize < kMinFileSize) return kUnreadable;

    // The first box decides the kind of file; its 64-bit size form is not read here.
    int64_t size = reader->ReadU32BE();
    if (size == 0) size = fileSize;
    FourCC type = reader->ReadU32LE();
    int64_t consumed = 0;
    if (type == fourcc::ftyp) {
        fileTypeBox = NewBox<BoxFTYP>();
        if (!fileTypeBox || !fileTypeBox->Parse(reader, size - 8, context)) return kBadFileType;
        consumed = size;
    } else if (IsQuickTimeFirstBox(type)) {
        context->fileKind = filekind::kQuickTime;
        reader->Seek(0);
    } else {
        return kNotAMovie;
    }

    while (consumed < fileSize) {
        uint32_t size32 = reader->ReadU32BE();
        size = size32 == 0 ? fileSize - consumed : static_cast<int64_t>(size32);
        type = reader->ReadU32LE();
        consumed += 8;
        int64_t headerLength = 8;
        if (size32 == 1) {
            uint64_t large = reader->ReadU64BE();
            consumed += 8;
            headerLength = 16;
            // A 64-bit size shorter than its own header, or beyond the signed range, would carry
            // the walk backwards or leave it in place: such a box fails the walk.
            if (large < 16 || large >= (uint64_t{1} << 63)) return kBoxFailed;
            size = static_cast<int64_t>(large);
        }
        const int64_t payload = size - headerLength;

        int ok = 1;
        if (type == fourcc::moov) {
            delete movieBox;
            movieBox = NewBox<BoxMOOV>();
            ok = movieBox ? movieBox->Parse(reader, payload, context) : 0;
        } else if (type == fourcc::moof) {
            BoxMOOF* fragment = NewBox<BoxMOOF>();
            if (fragment) fragment->streamSize = fileSize;  // spares the fragment asking the reader
            ok = fragment ? fragment->Parse(reader, payload, nullptr) : 0;
            if (ok) {
                MergeFragment(fragment, movieBox, context);
                if (!fragments.Append(fragment)) {
                    delete fragment;
                    ok = 0;
                }
            } else {
                delete fragment;
            }
        } else {
            reader->Skip(payload);
        }
        // A box that runs past the end of the file ends the walk; counting it must not overflow.
        consumed = payload > INT64_MAX - consumed ? INT64_MAX : consumed + payload;
        if (!ok) return kBoxFailed;
    }
    return movieBox ? kOk : kNoMovieBox;
}
