#include "BoxCMOV.h"
#include <new>
#include <zlib.h>
#include "RemainingBytes.h"
#include "mmBufReader.h"

namespace {
enum Reason {
    kInflated = 0,
    kNotDcom = 1,
    kNotZlib = 2,
    kNotCmvd = 3,
    kDoesNotGrow = 4,
    kDcomTooShort = 5,    // would skip almost 4 GiB forward
    kCmvdTooShort = 6,    // would ask for a compressed buffer of almost 4 GiB
    kPastStreamEnd = 7,   // the stream does not hold the compressed bytes
    kTooLarge = 8,        // more compressed bytes than any inflated movie here can hold
    kOutOfMemory = 9,
    kInflateFailed = 10,
};

constexpr FourCC kDcom = MakeFourCC("dcom");
constexpr FourCC kZlib = MakeFourCC("zlib");
constexpr FourCC kCmvd = MakeFourCC("cmvd");
}  // namespace

BoxCMOV::~BoxCMOV() { delete movieReader; }

int64_t BoxCMOV::InflateLimit(uint32_t declaredSize, int64_t packedLength) {
    int64_t limit = declaredSize;
    if (packedLength < 0) return 0;
    if (packedLength <= kMaxInflatedSize / kMaxInflateRatio && limit > packedLength * kMaxInflateRatio) {
        limit = packedLength * kMaxInflateRatio;
    }
    return limit > kMaxInflatedSize ? kMaxInflatedSize : limit;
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
    if (dcomType != kDcom) return kNotDcom;
    const FourCC method = reader->ReadU32LE();
    consumed = 12;
    if (method != kZlib) return kNotZlib;
    if (dcomSize < 12) return kDcomTooShort;
    reader->Skip(static_cast<int64_t>(dcomSize) - 12);
    consumed = dcomSize;

    int64_t cmvdSize = reader->ReadU32BE();
    if (cmvdSize == 0) cmvdSize = payloadSize - consumed;
    const FourCC cmvdType = reader->ReadU32LE();
    consumed += 8;
    if (cmvdType != kCmvd) return kNotCmvd;
    if (cmvdSize < 12) return kCmvdTooShort;
    const uint32_t declaredSize = reader->ReadU32BE();
    consumed += 4;
    if (static_cast<uint64_t>(declaredSize) <= static_cast<uint64_t>(cmvdSize)) return kDoesNotGrow;

    const int64_t packedLength = cmvdSize - 12;
    if (packedLength > RemainingBytes(reader)) return kPastStreamEnd;
    if (packedLength > kMaxInflatedSize) return kTooLarge;
    if (packedLength == 0) return kInflateFailed;

    const int64_t destLength = InflateLimit(declaredSize, packedLength);
    uint8_t* packed = new (std::nothrow) uint8_t[static_cast<size_t>(packedLength)];
    if (!packed) return kOutOfMemory;
    const int32_t got = reader->ReadBytes(packed, static_cast<int32_t>(packedLength));
    consumed += packedLength;
    uint8_t* inflated = got == packedLength ? new (std::nothrow) uint8_t[static_cast<size_t>(destLength)] : nullptr;
    if (!inflated) {
        delete[] packed;
        return got == packedLength ? kOutOfMemory : kPastStreamEnd;
    }
    uLongf produced = static_cast<uLongf>(destLength);
    const int status = uncompress(inflated, &produced, packed, static_cast<uLong>(packedLength));
    delete[] packed;
    int reason = kInflateFailed;
    if (status == Z_OK) {
        movieReader = new (std::nothrow) mmBufReader(inflated, static_cast<int32_t>(produced));
        reason = kInflated;
        if (!movieReader || !movieReader->Ok()) {
            delete movieReader;
            movieReader = nullptr;
            reason = kOutOfMemory;
        }
    }
    delete[] inflated;
    return reason;
}
