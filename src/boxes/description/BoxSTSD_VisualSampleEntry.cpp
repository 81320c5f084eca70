#include <cstring>
#include "BoxAVCC.h"
#include "BoxESDS.h"
#include "BoxSTSD.h"
#include "DecoderConfig.h"

namespace {
constexpr int64_t kVisualFixedSize = 82;
constexpr FourCC kSmi = MakeFourCC("SMI ");
constexpr FourCC kAvcC = MakeFourCC("avcC");
constexpr FourCC kEsds = MakeFourCC("esds");

// Where the SMI header starts in the stored configuration: the offset of the child's payload
// in the entry, counted from the coding name.
constexpr int64_t kSmiConfigOffset = 90;

// An SMI child carries a sequence header (a FourCC, a 32-bit length n, n bytes). The decoder
// wants it behind a 90-byte prefix that begins with `SVQ3`. The reader stands at the child's
// payload and is left at its end.
void ReadSmiChild(mmStreamReader* reader, int64_t childPayload, TrackInfo* track) {
    const int64_t start = reader->Tell();
    reader->Skip(4);
    const int32_t n = static_cast<int32_t>(reader->ReadU32BE());
    int64_t consumed = 8;
    if (n > 0) {
        // The header with its length must lie inside the child (and the file); a length that
        // claims more is not believed and nothing is stored.
        const int64_t headerLength = static_cast<int64_t>(n) + 8;
        reader->Seek(start);
        consumed = 0;
        if (ConfigLengthAllowed(reader, headerLength, childPayload)) {
            uint8_t* config = PrepareDecoderConfig(track, kSmiConfigOffset + headerLength);
            if (config) {
                std::memcpy(config, "SVQ3", 4);
                reader->ReadBytes(config + kSmiConfigOffset, static_cast<int32_t>(headerLength));
                track->decoderConfigSize = static_cast<uint32_t>(kSmiConfigOffset + headerLength);
                consumed = headerLength;
            }
        }
    }
    reader->Skip(childPayload - consumed);
}
}  // namespace

BoxSTSD::VisualSampleEntry::~VisualSampleEntry() {
    delete esdsBox;
    esdsBox = nullptr;
    delete avccBox;
    avccBox = nullptr;
}

// Holds a video sample entry: coding name, picture size, compressor name and depth go to the
// track; SMI, avcC and esds children give the decoder configuration.
int BoxSTSD::VisualSampleEntry::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader) return 1;
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (!track) {
        reader->Skip(payloadSize);
        return 1;
    }

    const FourCC codingName = reader->ReadU32LE();
    reader->Skip(6 + 2 + 16);  // reserved, data reference index, version to spatial quality
    const uint32_t width = reader->ReadU16BE();
    const uint32_t height = reader->ReadU16BE();
    reader->Skip(12);     // resolutions and data size
    reader->ReadU16BE();  // frame count

    // A counted string when the first byte can be a length; otherwise 32 plain bytes. The count
    // does not shorten the copy, and the counted form always keeps a terminating zero.
    uint8_t compressorName[32] = {};
    const uint32_t length = reader->ReadU8();
    if (length < 32) {
        reader->ReadBytes(compressorName, 31);
    } else {
        reader->Skip(-1);
        reader->ReadBytes(compressorName, 32);
    }
    const uint32_t depth = reader->ReadU16BE();
    reader->ReadU16BE();  // colour table id
    int64_t consumed = kVisualFixedSize;

    track->width = width;
    track->height = height;
    track->depth = depth;
    std::memcpy(track->compressorName, compressorName, sizeof compressorName);
    if (track->sampleFormat == 0) track->sampleFormat = codingName;

    if (payloadSize >= kVisualFixedSize + 8) {
        do {
            ChildHeader child = ReadChildHeader(reader, payloadSize, consumed);
            // A size that cannot hold its own header (the 64-bit form included) ends the children.
            if (child.size < 8) break;
            const int64_t childPayload = child.PayloadSize();
            if (child.type == kSmi) {
                ReadSmiChild(reader, childPayload, track);
            } else if (child.type == kAvcC) {
                delete avccBox;
                avccBox = NewBox<BoxAVCC>();
                if (avccBox) avccBox->Parse(reader, childPayload, context);
                else reader->Skip(childPayload);
            } else if (child.type == kEsds) {
                delete esdsBox;
                esdsBox = NewBox<BoxESDS>();
                if (esdsBox) esdsBox->Parse(reader, childPayload, context);
                else reader->Skip(childPayload);
            } else {
                reader->Skip(childPayload);
            }
            consumed += childPayload;
        } while (payloadSize - consumed >= 8);
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
