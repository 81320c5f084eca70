#pragma once
#include "BoxBase.h"

// One run of samples of a track fragment, each with the fields the run's flags bring. Where the
// reader holds the whole fragment in memory (an ordinary fragment of a few kilobytes), the merge
// reads the raw records in place there. Otherwise a run keeps a copy of them while its
// fragment's budget for them lasts; beyond it the records stay in the stream and
// the fragment merge reads them a window at a time, so that no run of millions of samples is
// ever held whole.
class BoxTRUN : public BoxBase {
public:
    enum Flags : uint32_t {
        kDataOffset = 0x000001,
        kFirstSampleFlags = 0x000004,
        kSampleDuration = 0x000100,
        kSampleSize = 0x000200,
        kSampleFlags = 0x000400,
        kSampleCompositionTimeOffset = 0x000800,
    };

    static constexpr uint32_t kMaxSamples = 0x10000000;  // 16-byte records beyond this need more than 32 bits

    struct Sample {
        uint32_t duration;
        uint32_t size;
        uint32_t flags;
        uint32_t compositionTimeOffset;
    };

    // Bytes of raw records the runs of one fragment keep together.
    static constexpr int64_t kFragmentRecordBudget = int64_t{4} << 20;

    // `recordBudget`: the bytes of records the run's fragment may still keep, shared by its runs
    // and lowered by what this run keeps; none: the records stay in the stream.
    explicit BoxTRUN(int64_t* recordBudget = nullptr) : recordBudget(recordBudget) {}
    ~BoxTRUN() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // Bytes each sample takes in the stream: 4 per per-sample field the flags bring.
    uint32_t RecordSize() const;
    // Reads records [first, first + count) from the stream the run was parsed from; fields the
    // flags do not bring are 0, and so is every field of a run without per-sample fields. Moves
    // the reader; the caller puts it back.
    void ReadRecords(mmStreamReader* reader, uint32_t first, uint32_t count, Sample* out) const;
    // The same records field by field: durations, sizes and sample flags into the arrays given
    // (a null array is not wanted; a field the flags do not bring reads 0). `scratch` holds
    // count * RecordSize() bytes, into which records the run does not keep are read.
    void ReadFields(mmStreamReader* reader, uint32_t first, uint32_t count, uint8_t* scratch, uint32_t* durations,
                    uint32_t* sizes, uint32_t* sampleFlags) const;
    // Lets the kept records go (once merged nothing needs them); later reads go to the stream.
    void ReleaseRecords();
    bool KeepsRecords() const { return records != nullptr; }

    uint8_t version = 0;
    uint32_t flags = 0;
    uint32_t sampleCount = 0;
    int32_t dataOffset = 0;
    uint32_t firstSampleFlags = 0;
    int64_t recordsAt = 0;  // stream position of the first record

private:
    // Records [first, first + count) as raw bytes: the kept ones, or read into `scratch`.
    const uint8_t* RawRecords(mmStreamReader* reader, uint32_t first, uint32_t count, uint8_t* scratch) const;

    int64_t* recordBudget = nullptr;  // not owned
    uint8_t* records = nullptr;       // owned; the raw records when kept
};
