#pragma once
// Builders of sample descriptions and their entries for fixtures and the bundled samples.
//
//   Bytes stsd = Stsd({AudioEntry("mp4a", AudioFields{}, {Esds(0x40, {0x12, 0x10})})});
#include <string>
#include <vector>
#include "BoxBuilder.h"

namespace bb {

// A 32-byte compressor name in its counted form: length byte, text, zeros.
inline Bytes CountedName(const std::string& text) {
    Bytes out = Cat({U8(static_cast<uint32_t>(text.size())), Str(text)});
    out.resize(32, 0);
    return out;
}

struct VisualFields {
    uint32_t width = 320;
    uint32_t height = 240;
    Bytes compressorName = CountedName("");
    uint32_t depth = 24;
};

// A visual sample entry: the 82 fixed bytes from the coding name on, then the children.
inline Bytes VisualEntry(const std::string& codingName, const VisualFields& f,
                         const std::vector<Bytes>& children = {}) {
    Bytes name = f.compressorName;
    name.resize(32, 0);
    return Box(codingName,
               std::vector<Bytes>{Zeros(6), U16(1), Zeros(16), U16(f.width), U16(f.height), U32(0x00480000),
                                  U32(0x00480000), U32(0), U16(1), name, U16(f.depth), I16(-1), Cat(children)});
}

struct AudioFields {
    uint32_t version = 0;
    uint32_t channels = 2;
    uint32_t sampleSize = 16;
    int32_t compressionId = 0;
    uint32_t rate = 44100u << 16;  // 16.16
    Bytes extension;               // the version 1 or 2 fields
};

// Version 1 fields: samples per packet, bytes per packet, bytes per frame, bytes per sample.
inline Bytes SoundV1(uint32_t samplesPerPacket, uint32_t bytesPerPacket, uint32_t bytesPerFrame,
                     uint32_t bytesPerSample) {
    return Cat({U32(samplesPerPacket), U32(bytesPerPacket), U32(bytesPerFrame), U32(bytesPerSample)});
}
// Version 2 fields: structure size, rate as a double, channel count, then five u32.
inline Bytes SoundV2(double rate, uint32_t channels) {
    return Cat({U32(72), F64(rate), U32(channels), U32(0x7F000000), U32(16), U32(0), U32(0), U32(1)});
}

// An audio sample entry: the 32 fixed bytes from the coding name on, the extension, the children.
inline Bytes AudioEntry(const std::string& codingName, const AudioFields& f, const std::vector<Bytes>& children = {}) {
    return Box(codingName,
               std::vector<Bytes>{Zeros(6), U16(1), U16(f.version), U16(0), U32(0), U16(f.channels), U16(f.sampleSize),
                                  I16(f.compressionId), U16(0), U32(f.rate), f.extension, Cat(children)});
}

// A sample description holding the given entries.
inline Bytes Stsd(const std::vector<Bytes>& entries) {
    return Box("stsd", std::vector<Bytes>{U8(0), U24(0), U32(static_cast<uint32_t>(entries.size())), Cat(entries)});
}

// A descriptor: tag, one-byte size (contents below 128 bytes), contents.
inline Bytes Descriptor(uint8_t tag, const Bytes& contents) {
    return Cat({U8(tag), U8(static_cast<uint32_t>(contents.size())), contents});
}

// An esds: ES descriptor (tag 3) holding the decoder configuration (tag 4, with the object type)
// with its decoder specific information (tag 5), then the sync layer descriptor.
inline Bytes Esds(uint8_t objectType, const Bytes& specificInfo) {
    Bytes decoderConfig =
        Descriptor(4, Cat({U8(objectType), U8(0x15), U24(0), U32(128000), U32(128000), Descriptor(5, specificInfo)}));
    Bytes es = Descriptor(3, Cat({U16(1), U8(0), decoderConfig, Descriptor(6, {0x02})}));
    return FullBox("esds", 0, 0, {es});
}

// An avcC with a minimal configuration record.
inline Bytes AvcC() {
    return Box("avcC", {U8(1), U8(0x42), U8(0xC0), U8(0x1E), U8(0xFF), U8(0xE1), U16(4), Bytes{0x67, 0x42, 0xC0, 0x1E},
                        U8(1), U16(2), Bytes{0x68, 0xCE}});
}

}  // namespace bb
