#include "BoxTRUN.h"
#include <cstring>
#include <new>
#include "ParseBudget.h"
#include "RemainingBytes.h"
#include "WordRuns.h"

BoxTRUN::~BoxTRUN() { ReleaseRecords(); }

void BoxTRUN::ReleaseRecords() {
    delete[] records;
    records = nullptr;
}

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

const uint8_t* BoxTRUN::RawRecords(mmStreamReader* reader, uint32_t first, uint32_t count, uint8_t* scratch) const {
    const uint32_t recordSize = RecordSize();
    if (records) return records + static_cast<size_t>(first) * recordSize;
    const size_t rawBytes = static_cast<size_t>(count) * recordSize;
    const int64_t at = recordsAt + static_cast<int64_t>(first) * recordSize;
    if (const uint8_t* held = reader->Held(at, static_cast<int64_t>(rawBytes))) return held;
    if (reader->Tell() != at) reader->Seek(at);
    int32_t got = reader->ReadBytes(scratch, static_cast<int32_t>(rawBytes));
    if (got < 0) got = 0;
    if (static_cast<size_t>(got) < rawBytes) memset(scratch + got, 0, rawBytes - static_cast<size_t>(got));
    return scratch;
}

void BoxTRUN::ReadRecords(mmStreamReader* reader, uint32_t first, uint32_t count, Sample* out) const {
    if (!out || count == 0) return;
    const uint32_t recordSize = RecordSize();
    if ((!reader && !records) || recordSize == 0 || first >= sampleCount || count > sampleCount - first) {
        memset(out, 0, static_cast<size_t>(count) * sizeof(Sample));
        return;
    }
    // Raw records not kept are read into the end of `out` and decoded forwards: a record is at
    // most as long as a Sample, so no decoded sample overwrites raw bytes not yet decoded.
    const size_t rawBytes = static_cast<size_t>(count) * recordSize;
    uint8_t* tail = reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(count) * sizeof(Sample) - rawBytes;
    const uint8_t* p = RawRecords(reader, first, count, tail);
    const bool hasDuration = flags & kSampleDuration;
    const bool hasSize = flags & kSampleSize;
    const bool hasFlags = flags & kSampleFlags;
    const bool hasOffset = flags & kSampleCompositionTimeOffset;
    for (uint32_t j = 0; j < count; ++j) {
        Sample s{0, 0, 0, 0};
        if (hasDuration) {
            s.duration = BE32(p);
            p += 4;
        }
        if (hasSize) {
            s.size = BE32(p);
            p += 4;
        }
        if (hasFlags) {
            s.flags = BE32(p);
            p += 4;
        }
        if (hasOffset) {
            s.compositionTimeOffset = BE32(p);
            p += 4;
        }
        out[j] = s;
    }
}

void BoxTRUN::ReadFields(mmStreamReader* reader, uint32_t first, uint32_t count, uint8_t* scratch, uint32_t* durations,
                         uint32_t* sizes, uint32_t* sampleFlags) const {
    if (count == 0) return;
    const uint32_t recordSize = RecordSize();
    const bool readable = (reader || records) && recordSize > 0 && first < sampleCount && count <= sampleCount - first;
    const uint8_t* raw = readable && scratch ? RawRecords(reader, first, count, scratch) : nullptr;
    // Each field stands at the same place in every record: after the fields before it.
    uint32_t at = 0;
    struct Field {
        uint32_t* out;
        uint32_t at;
    } fields[3];
    int wanted = 0;
    const struct {
        uint32_t bit;
        uint32_t* out;
    } all[] = {{kSampleDuration, durations}, {kSampleSize, sizes}, {kSampleFlags, sampleFlags}};
    for (const auto& field : all) {
        const bool present = flags & field.bit;
        if (field.out) {
            if (raw && present) {
                fields[wanted++] = Field{field.out, at};
            } else {
                memset(field.out, 0, static_cast<size_t>(count) * sizeof(uint32_t));
            }
        }
        if (present) at += 4;
    }
    if (wanted == 1 && recordSize == 4) {
        DecodeU32BE(fields[0].out, raw, count);  // records of this field alone: one run of words
        return;
    }
    // One pass over the records for all the fields wanted.
    const uint8_t* p = raw;
    switch (wanted) {
        case 1:
            for (uint32_t j = 0; j < count; ++j, p += recordSize) fields[0].out[j] = BE32(p + fields[0].at);
            break;
        case 2:
            for (uint32_t j = 0; j < count; ++j, p += recordSize) {
                fields[0].out[j] = BE32(p + fields[0].at);
                fields[1].out[j] = BE32(p + fields[1].at);
            }
            break;
        case 3:
            for (uint32_t j = 0; j < count; ++j, p += recordSize) {
                fields[0].out[j] = BE32(p + fields[0].at);
                fields[1].out[j] = BE32(p + fields[1].at);
                fields[2].out[j] = BE32(p + fields[2].at);
            }
            break;
        default: break;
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
        const int64_t bytes = static_cast<int64_t>(sampleCount) * recordSize;
        ReleaseRecords();
        if (recordBudget && bytes > 0 && bytes <= *recordBudget && reader->Held(recordsAt, bytes)) {
            // The reader holds the fragment whole: the merge reads the records in place there.
        } else if (recordBudget && bytes > 0 && bytes <= *recordBudget) {
            records = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
            if (!records) ParseBudget::NoteAllocationFailed();
            if (records) {
                const int32_t got = reader->ReadBytes(records, static_cast<int32_t>(bytes));
                if (got < bytes)
                    memset(records + (got > 0 ? got : 0), 0, static_cast<size_t>(bytes - (got > 0 ? got : 0)));
                consumed += bytes;
                *recordBudget -= bytes;
            }
        }
    }
    // Records not kept are passed over unread; the reader ends at the end of the payload even
    // when the records run past it.
    reader->Skip(payloadSize - consumed);
    return 1;
}
