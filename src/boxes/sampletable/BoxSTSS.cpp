#include "BoxSTSS.h"
#include "TableRead.h"

BoxSTSS::~BoxSTSS() {
    delete syncTable;
    syncTable = nullptr;
}

// Holds the sync sample numbers; an empty list sets the track's noSyncSamples to -1.
int BoxSTSS::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    reader->Skip(4);
    const int32_t declared = static_cast<int32_t>(reader->ReadU32BE());
    int64_t consumed = 8;

    // Only the numbers the payload (and the stream) holds are taken; a count of 2^31 or more
    // reads as negative and means none.
    entryCount = 0;
    if (declared > 0) {
        const int32_t bytes = BoundedTableBytes(reader, payloadSize - 8);
        const int64_t want = static_cast<int64_t>(declared) * 4;
        const int32_t take = static_cast<int32_t>((want < bytes ? want : bytes) / 4 * 4);
        if (take > 0) {
            delete syncTable;
            TableFill how;
            how.stream = context && context->streamTables;
            syncTable = ReadTable(reader, take, how);
            consumed += take;
            if (!syncTable) {
                reader->Skip(payloadSize - consumed);
                return 0;
            }
            entryCount = take / 4;
        }
    }
    reader->Skip(payloadSize - consumed);

    // Whether the track lists no sync samples is told by the count as the file declares it, even
    // when the stream holds fewer of its numbers than it declares.
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (declared <= 0 && track) track->noSyncSamples = -1;
    return 1;
}

void BoxSTSS::AppendSyncSample(uint32_t sampleNumber) { AppendSyncSamples(&sampleNumber, 1); }

void BoxSTSS::AppendSyncSamples(const uint32_t* sampleNumbers, uint32_t count) {
    if (count == 0) return;
    if (!EnsureTable(syncTable)) return;
    if (syncTable->AppendU32BEs(sampleNumbers, 0, count)) {
        entryCount += static_cast<int32_t>(count);
        return;
    }
    // No room for all of them at once: as many as still fit, one at a time.
    for (uint32_t i = 0; i < count; ++i) {
        if (!syncTable->AppendU32BE(sampleNumbers[i])) return;
        entryCount += 1;
    }
}
