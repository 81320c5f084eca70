#include "BoxWAVE.h"
#include "DecoderConfig.h"
#include "RemainingBytes.h"

// Holds QuickTime sound atoms: for QDM2 the whole box becomes decoderConfig; otherwise an
// `enda` flag marks 24- and 32-bit integer samples as little-endian in the coding name.
int BoxWAVE::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1 || !context) return 0;
    TrackInfo* track = context->GetCurrentTrack();
    if (!track) {
        reader->Skip(payloadSize);
        return 1;
    }

    int64_t consumed = 0;
    if (track->sampleFormat == fourcc::QDM2) {
        // The decoder wants the box as it stands, header included.
        reader->Skip(-8);
        consumed = -8;
        const int64_t length = payloadSize + 8;
        if (StoreDecoderConfig(reader, track, length, length)) consumed += length;
        reader->Skip(payloadSize - consumed);
        return 1;
    }

    if (payloadSize > 8) {
        // The atoms' sizes are not used: an unknown atom is stepped into, 8 bytes at a time.
        // The walk stops where the file ends, past which only zero bytes follow.
        const int64_t inFile = RemainingBytes(reader);
        while (consumed < inFile && consumed + 8 < payloadSize) {
            reader->ReadU32BE();
            const FourCC type = reader->ReadU32LE();
            consumed += 8;
            if (type == fourcc::frma) {
                reader->Skip(4);
                consumed += 4;
            } else if (type == fourcc::enda) {
                const uint32_t littleEndian = reader->ReadU16BE();
                consumed += 2;
                if (littleEndian) {
                    if (track->sampleFormat == fourcc::in32)
                        track->sampleFormat = fourcc::_23ni;
                    else if (track->sampleFormat == fourcc::in24)
                        track->sampleFormat = fourcc::_42ni;
                }
                break;
            }
        }
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
