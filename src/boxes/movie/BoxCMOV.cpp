#include "BoxCMOV.h"
#include <cstdlib>
#include "Inflater.h"
#include "ParseBudget.h"
#include "mmBufReader.h"

namespace {
enum Reason {
    kInflated = 0,
    kNotDcom = 1,
    kNotZlib = 2,
    kNotCmvd = 3,
    kDoesNotGrow = 4,
    kDcomTooShort = 5,  // would skip almost 4 GiB forward
    kCmvdTooShort = 6,  // would ask for almost 4 GiB of compressed bytes
    kOutOfMemory = 9,
    kInflateFailed = 10,  // a corrupt or cut stream, or one that inflates past its limit
};

}  // namespace

BoxCMOV::~BoxCMOV() { delete movieReader; }

int64_t BoxCMOV::InflateLimit(uint32_t declaredSize, int64_t packedLength) {
    return InflatedSizeLimit(declaredSize, packedLength);
}

// Compressed movie: dcom names the method (only zlib is known), cmvd holds the declared inflated
// size and the zlib stream of a whole movie box. On success movieReader holds the inflated bytes.
int BoxCMOV::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    delete movieReader;
    movieReader = nullptr;
    int64_t consumed = 0;
    const int reason = ReadAndInflate(reader, payloadSize, consumed);
    reader->Skip(payloadSize - consumed);
    return reason == kInflated ? 1 : 0;
}

int BoxCMOV::ReadAndInflate(mmStreamReader* reader, int64_t payloadSize, int64_t& consumed) {
    const uint32_t dcomSize = reader->ReadU32BE();
    const FourCC dcomType = reader->ReadU32LE();
    consumed = 8;
    if (dcomType != fourcc::dcom) return kNotDcom;
    const FourCC method = reader->ReadU32LE();
    consumed = 12;
    if (method != fourcc::zlib) return kNotZlib;
    if (dcomSize < 12) return kDcomTooShort;
    reader->Skip(static_cast<int64_t>(dcomSize) - 12);
    consumed = dcomSize;

    int64_t cmvdSize = reader->ReadU32BE();
    if (cmvdSize == 0) cmvdSize = payloadSize - consumed;
    const FourCC cmvdType = reader->ReadU32LE();
    consumed += 8;
    if (cmvdType != fourcc::cmvd) return kNotCmvd;
    if (cmvdSize < 12) return kCmvdTooShort;
    const uint32_t declaredSize = reader->ReadU32BE();
    consumed += 4;
    if (static_cast<uint64_t>(declaredSize) <= static_cast<uint64_t>(cmvdSize)) return kDoesNotGrow;

    const int64_t packedLength = cmvdSize - 12;
    const int64_t start = reader->Tell();
    // The parse's allowance bounds what all its compressed movies inflate to together.
    int64_t limit = InflateLimit(declaredSize, packedLength);
    const int64_t allowance = ParseBudget::InflateAllowance();
    if (limit > allowance) limit = allowance;
    Inflater inflater(limit);
    const InflateOutcome outcome = inflater.Run(reader, packedLength);
    const int reason = outcome == InflateOutcome::kEnded         ? kInflated
                       : outcome == InflateOutcome::kOutOfMemory ? kOutOfMemory
                                                                 : kInflateFailed;
    ParseBudget::SpendInflated(inflater.Produced());
    // Whatever the stream held, the compressed bytes count whole; the caller's skip ends the box.
    reader->Seek(start);
    reader->Skip(packedLength);
    consumed += packedLength;
    if (reason != kInflated) return reason;

    int64_t length = 0;
    uint8_t* inflated = inflater.Take(length);
    movieReader = new (std::nothrow) mmBufReader(inflated, static_cast<int32_t>(length), mmBufReader::TakeOver{});
    if (!movieReader) {
        ParseBudget::NoteAllocationFailed();
        std::free(inflated);
        return kOutOfMemory;
    }
    if (!movieReader->Ok()) {
        delete movieReader;
        movieReader = nullptr;
        return kOutOfMemory;
    }
    return kInflated;
}
