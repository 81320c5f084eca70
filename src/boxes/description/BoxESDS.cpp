#include "BoxESDS.h"
#include "CodecTables.h"
#include "DecoderConfig.h"

namespace {
constexpr uint32_t kEsDescriptorTag = 3;
constexpr uint32_t kDecoderConfigTag = 4;
constexpr uint32_t kDecoderSpecificInfoTag = 5;
}  // namespace

DescriptorHeader ReadDescriptorHeader(mmStreamReader* reader) {
    DescriptorHeader header{reader->ReadU8(), 0, 1};
    for (int i = 0; i < 4; ++i) {
        uint32_t byte = reader->ReadU8();
        header.size = (header.size << 7) | (byte & 0x7F);
        ++header.headerBytes;
        if (!(byte & 0x80)) break;
    }
    return header;
}

// Holds the descriptors of an MPEG-4 stream: the object type may rename the track's coding
// name (MPEG-1/2 video, MP3), and the decoder specific information becomes decoderConfig.
int BoxESDS::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 1) return 0;
    reader->Skip(4);
    int64_t consumed = 4;
    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;

    DescriptorHeader header = ReadDescriptorHeader(reader);
    consumed += header.headerBytes;
    // The ES id; the flags byte follows only in a real ES descriptor, and its optional fields
    // are not looked for.
    reader->Skip(2);
    consumed += 2;
    if (header.tag == kEsDescriptorTag) {
        reader->Skip(1);
        consumed += 1;
    }

    header = ReadDescriptorHeader(reader);
    consumed += header.headerBytes;
    if (header.tag == kDecoderConfigTag) {
        const uint32_t objectType = reader->ReadU8();
        reader->ReadU8();     // stream type
        reader->ReadU24BE();  // buffer size
        reader->ReadU32BE();  // maximum bit rate
        reader->ReadU32BE();  // average bit rate
        consumed += 13;
        const int32_t codecId = LookupCodecId(objectTypeTable, objectType);
        if (track) {
            if (codecId == codec::kMpeg1Video)
                track->sampleFormat = fourcc::MP1V;
            else if (codecId == codec::kMp3)
                track->sampleFormat = fourcc::MP3_;
            else if (codecId == codec::kMpeg2Video)
                track->sampleFormat = fourcc::MP2V;
        }

        header = ReadDescriptorHeader(reader);
        consumed += header.headerBytes;
        if (header.tag == kDecoderSpecificInfoTag) {
            // The descriptor's own size is read, even past the end of this box; a size beyond
            // what the stream holds is not believed, and nothing is stored.
            const int64_t length = header.size;
            if (StoreDecoderConfig(reader, track, length, INT64_MAX)) consumed += length;
            reader->Skip(3);  // the short sync layer descriptor
            consumed += 3;
        }
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
