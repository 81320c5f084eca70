#include <cstring>
#include "BoxAVCC.h"
#include "BoxESDS.h"
#include "BoxSTSD.h"
#include "DecoderConfig.h"

namespace {
constexpr int64_t kVisualFixedSize = 82;

// Children follow the fixed fields while a whole header fits; a size that cannot hold its own
// header (the 64-bit form included) ends them.
constexpr ChildLoopRules kRules = [] {
    ChildLoopRules rules;
    rules.minBytesForHeader = 8;
    rules.stopOnShortHeader = true;
    return rules;
}();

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
        if (uint8_t* config = StoreDecoderConfig(reader, track, headerLength, childPayload, kSmiConfigOffset)) {
            std::memcpy(config, "SVQ3", 4);
            consumed = headerLength;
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
    TrackInfo* track = TrackOrSkip(reader, payloadSize, context);
    if (!track) return 1;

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

    // The configuration boxes never fail the entry: what they cannot read they leave out.
    (void)RunChildLoop(reader, payloadSize, consumed, kRules, [&](const BoxHeader& child) {
        switch (child.type) {
            case fourcc::SMI_: ReadSmiChild(reader, child.PayloadSize(), track); return ChildResult::kParsed;
            case fourcc::avcC: ParseOrSkip(avccBox, reader, child, context); return ChildResult::kParsed;
            case fourcc::esds: ParseOrSkip(esdsBox, reader, child, context); return ChildResult::kParsed;
            default: return ChildResult::kUnknown;
        }
    });
    return 1;
}
