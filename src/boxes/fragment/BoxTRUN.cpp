#include "BoxTRUN.h"
#include <cstring>
#include "RemainingBytes.h"

uint32_t BoxTRUN::RecordSize() const {
    uint32_t size = 0;
    for (uint32_t bit = kSampleDuration; bit <= kSampleCompositionTimeOffset; bit <<= 1) {
        if (flags & bit) size += 4;
    }
    return size;
}

namespace {
uint32_t BE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
}  // namespace

void BoxTRUN::ReadRecords(mmStreamReader* reader, uint32_t first, uint32_t count, Sample* out) const {
    if (!out || count == 0) return;
    const uint32_t recordSize = RecordSize();
    if (!reader || recordSize == 0 || first >= sampleCount || count > sampleCount - first) {
        memset(out, 0, static_cast<size_t>(count) * sizeof(Sample));
        return;
    }
    // The raw records are read into the end of `out` and decoded forwards: a record is at most
    // as long as a Sample, so no decoded sample overwrites raw bytes not yet decoded.
    const size_t rawBytes = static_cast<size_t>(count) * recordSize;
    uint8_t* raw = reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(count) * sizeof(Sample) - rawBytes;
    const int64_t at = recordsAt + static_cast<int64_t>(first) * recordSize;
    if (reader->Tell() != at) reader->Seek(at);
    int32_t got = reader->ReadBytes(raw, static_cast<int32_t>(rawBytes));
    if (got < 0) got = 0;
    if (static_cast<size_t>(got) < rawBytes) memset(raw + got, 0, rawBytes - static_cast<size_t>(got));
    const bool hasDuration = flags & kSampleDuration;
    const bool hasSize = flags & kSampleSize;
    const bool hasFlags = flags & kSampleFlags;
    const bool hasOffset = flags & kSampleCompositionTimeOffset;
    const uint8_t* p = raw;
    for (uint32_t j = 0; j < count; ++j) {
        Sample s{0, 0, 0, 0};
        if (hasDuration) { s.duration = BE32(p); p += 4; }
        if (hasSize) { s.size = BE32(p); p += 4; }
        if (hasFlags) { s.flags = BE32(p); p += 4; }
        if (hasOffset) { s.compositionTimeOffset = BE32(p); p += 4; }
        out[j] = s;
    }
}

// Holds the run's data offset, first sample flags and where its records stand; writes nothing
// into any record of the context.
int BoxTRUN::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    version = static_cast<uint8_t>(reader->ReadU8());
    flags = reader->ReadU24BE();
    sampleCount = reader->ReadU32BE();
    int64_t consumed = 8;
    if (flags & kDataOffset) {
        dataOffset = static_cast<int32_t>(reader->ReadU32BE());
        consumed += 4;
    }
    if (flags & kFirstSampleFlags) {
        firstSampleFlags = reader->ReadU32BE();
        consumed += 4;
    }

    // Records of 2^28 samples or more exceed 32 bits of bytes and can never be held: such a run
    // fails, whether or not its flags bring per-sample fields.
    if (sampleCount >= kMaxSamples) return 0;
    recordsAt = reader->Tell();
    const uint32_t recordSize = RecordSize();
    if (recordSize > 0 && sampleCount > 0) {
        // Records the payload does not hold are read from the bytes after it, but only those the
        // stream holds are samples of the run: a count buys no record the file has no bytes for.
        const int64_t held = RemainingBytes(reader) / recordSize;
        if (static_cast<int64_t>(sampleCount) > held) sampleCount = static_cast<uint32_t>(held);
    }
    // The records are passed over unread; the reader ends at the end of the payload even when
    // they run past it.
    reader->Skip(payloadSize - consumed);
    return 1;
}
