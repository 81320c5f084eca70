#include "BoxTRUN.h"
#include <cstring>
#include <new>

BoxTRUN::~BoxTRUN() {
    delete[] samples;
    samples = nullptr;
}

uint32_t BoxTRUN::RecordSize() const {
    uint32_t size = 0;
    for (uint32_t bit = kSampleDuration; bit <= kSampleCompositionTimeOffset; bit <<= 1) {
        if (flags & bit) size += 4;
    }
    return size;
}

BoxTRUN::Sample BoxTRUN::SampleAt(uint32_t j) const {
    if (samples && j < sampleCount) return samples[j];
    return Sample{0, 0, 0, 0};
}

namespace {
uint32_t BE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
}  // namespace

// Holds the run's data offset, first sample flags and per-sample records; writes nothing into
// any record of the context.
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
    const uint32_t recordSize = RecordSize();
    if (recordSize > 0 && sampleCount > 0) {
        // Only the records the payload holds, and the stream still has, are samples of the run:
        // a count cannot buy more records than there are bytes for them.
        int64_t room = payloadSize - consumed;
        int64_t left = (streamSize >= 0 ? streamSize : reader->GetSize()) - reader->Tell();
        if (room > left) room = left;
        if (room < 0) room = 0;
        const int64_t held = room / recordSize;
        if (static_cast<int64_t>(sampleCount) > held) sampleCount = static_cast<uint32_t>(held);
    }
    if (recordSize > 0 && sampleCount > 0) {
        samples = new (std::nothrow) Sample[sampleCount]();
        if (!samples) return 0;
        const bool hasDuration = flags & kSampleDuration;
        const bool hasSize = flags & kSampleSize;
        const bool hasFlags = flags & kSampleFlags;
        const bool hasOffset = flags & kSampleCompositionTimeOffset;
        // Records are read in blocks: one stream read per few thousand samples.
        constexpr uint32_t kBlockRecords = 1024;
        uint8_t block[kBlockRecords * 16];
        uint32_t j = 0;
        while (j < sampleCount) {
            const uint32_t n = sampleCount - j < kBlockRecords ? sampleCount - j : kBlockRecords;
            const int32_t bytes = static_cast<int32_t>(n * recordSize);
            const int32_t got = reader->ReadBytes(block, bytes);
            if (got < bytes) memset(block + (got > 0 ? got : 0), 0, static_cast<size_t>(bytes - (got > 0 ? got : 0)));
            const uint8_t* p = block;
            for (uint32_t k = 0; k < n; ++k, ++j) {
                Sample& s = samples[j];
                if (hasDuration) { s.duration = BE32(p); p += 4; }
                if (hasSize) { s.size = BE32(p); p += 4; }
                if (hasFlags) { s.flags = BE32(p); p += 4; }
                if (hasOffset) { s.compositionTimeOffset = BE32(p); p += 4; }
            }
            consumed += bytes;
        }
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
