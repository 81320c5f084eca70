#pragma once
// Fixture builders for movies and tracks, on top of BoxBuilder.h. Each returns a whole box
// (header included) with the full field layout a real file carries.
//
//   Bytes file = Cat({Ftyp("isom", {"isom", "mp41"}),
//                     Movie({Mvhd(600, 6000),
//                            Track(1, "vide", {Box("stsd", {...})}, {Edts({{6000, 0}})}),
//                            Track(2, "soun")}),
//                     Mdat(16)});
#include <zlib.h>
#include <string>
#include <vector>
#include "BoxBuilder.h"

namespace bb {

// The unity matrix of movie and track headers (36 bytes).
inline Bytes UnityMatrix() {
    return Cat({U32(0x10000), U32(0), U32(0), U32(0), U32(0x10000), U32(0), U32(0), U32(0), U32(0x40000000)});
}

// Movie header; version 1 has 64-bit times and duration. The payload is 100 bytes (version 0)
// or 112 bytes (version 1), as written by ordinary muxers.
inline Bytes Mvhd(uint32_t timescale, uint64_t duration, uint8_t version = 0, uint32_t nextTrackId = 3) {
    Bytes times = version == 1 ? Cat({U64(1), U64(2), U32(timescale), U64(duration)})
                               : Cat({U32(1), U32(2), U32(timescale), U32(static_cast<uint32_t>(duration))});
    return FullBox("mvhd", version, 0,
                   {times, U32(0x10000), U16(0x100), Zeros(10), UnityMatrix(), Zeros(24), U32(nextTrackId)});
}

// Track header (flags 7: enabled, in movie, in preview); width and height are 16.16, volume 8.8.
// The payload is 84 bytes (version 0) or 96 bytes (version 1).
inline Bytes Tkhd(uint32_t trackId, uint32_t width16_16 = 0, uint32_t height16_16 = 0, uint32_t volume = 0,
                  uint8_t version = 0, uint64_t duration = 0) {
    Bytes head = version == 1 ? Cat({U64(1), U64(2), U32(trackId), U32(0), U64(duration)})
                              : Cat({U32(1), U32(2), U32(trackId), U32(0), U32(static_cast<uint32_t>(duration))});
    return FullBox(
        "tkhd", version, 7,
        {head, Zeros(8), U16(0), U16(0), U16(volume), U16(0), UnityMatrix(), U32(width16_16), U32(height16_16)});
}

// Media header; the payload is 24 bytes (version 0) or 36 bytes (version 1).
inline Bytes Mdhd(uint32_t timescale, uint64_t duration, uint16_t language = 0, uint8_t version = 0) {
    Bytes times = version == 1 ? Cat({U64(1), U64(2), U32(timescale), U64(duration)})
                               : Cat({U32(1), U32(2), U32(timescale), U32(static_cast<uint32_t>(duration))});
    return FullBox("mdhd", version, 0, {times, U16(language), U16(0)});
}

// Packs a three-letter ISO 639-2 code as media headers store it ("und" -> 0x55c4).
inline uint16_t Language(const char (&code)[4]) {
    return static_cast<uint16_t>(((code[0] - 0x60) << 10) | ((code[1] - 0x60) << 5) | (code[2] - 0x60));
}

// Handler reference, ISO form: pre-defined 0, handler type, 12 reserved bytes, zero-terminated name.
inline Bytes Hdlr(const std::string& handlerType, const std::string& name = "Handler") {
    return FullBox("hdlr", 0, 0, {U32(0), Str(handlerType), Zeros(12), Str(name), U8(0)});
}

// Handler reference, QuickTime form: component type and subtype, manufacturer, flags, flags
// mask, then a counted name (a length byte and that many bytes).
inline Bytes QtHdlr(const std::string& componentType, const std::string& subtype, const std::string& name) {
    return FullBox("hdlr", 0, 0,
                   {Str(componentType), Str(subtype), Str("tvix"), U32(0), U32(0),
                    U8(static_cast<uint32_t>(name.size())), Str(name)});
}

// One edit list entry; mediaTime -1 is an empty edit, mediaRate 16.16.
struct Edit {
    int32_t segmentDuration;
    int32_t mediaTime;
    uint32_t mediaRate = 0x10000;
};

inline Bytes Elst(const std::vector<Edit>& edits, uint8_t version = 0) {
    std::vector<Bytes> parts{U32(static_cast<uint32_t>(edits.size()))};
    for (const Edit& e : edits) {
        if (version == 1) {
            parts.push_back(Cat({U64(static_cast<uint64_t>(static_cast<int64_t>(e.segmentDuration))),
                                 U64(static_cast<uint64_t>(static_cast<int64_t>(e.mediaTime))), U32(e.mediaRate)}));
        } else {
            parts.push_back(Cat({I32(e.segmentDuration), I32(e.mediaTime), U32(e.mediaRate)}));
        }
    }
    return Cat({U32(static_cast<uint32_t>(Cat(parts).size() + 12)), Str("elst"), U8(version), U24(0), Cat(parts)});
}
inline Bytes Edts(const std::vector<Edit>& edits) { return Box("edts", {Elst(edits)}); }

// Media-specific headers and a data information box with one self-contained url entry.
inline Bytes Vmhd() { return FullBox("vmhd", 0, 1, {U16(0), U16(0), U16(0), U16(0)}); }
inline Bytes Smhd() { return FullBox("smhd", 0, 0, {U16(0), U16(0)}); }
inline Bytes Nmhd() { return FullBox("nmhd", 0, 0); }
inline Bytes Dinf() { return Box("dinf", {FullBox("dref", 0, 0, {U32(1), FullBox("url ", 0, 1)})}); }

// minf with the media header that suits the handler (vmhd, smhd, or nmhd for the rest), dinf
// and an stbl holding the given children.
inline Bytes Minf(const std::string& handlerType, const std::vector<Bytes>& stblChildren = {}) {
    Bytes header = handlerType == "vide" ? Vmhd() : handlerType == "soun" ? Smhd() : Nmhd();
    return Box("minf", {header, Dinf(), Box("stbl", stblChildren)});
}

inline Bytes Mdia(const Bytes& mdhd, const std::string& handlerType, const std::vector<Bytes>& stblChildren = {}) {
    return Box("mdia", {mdhd, Hdlr(handlerType), Minf(handlerType, stblChildren)});
}

// A whole track from its parts: tkhd, the extra trak children (edts, tref, ...) and the media.
inline Bytes Trak(const Bytes& tkhd, const std::vector<Bytes>& trakExtras, const Bytes& mdia) {
    std::vector<Bytes> parts{tkhd};
    parts.insert(parts.end(), trakExtras.begin(), trakExtras.end());
    parts.push_back(mdia);
    return Box("trak", parts);
}

// A plain track: tkhd(trackId), the extras, mdia/mdhd(timescale 1000, duration 0)/hdlr/minf/stbl.
inline Bytes Track(uint32_t trackId, const std::string& handlerType, const std::vector<Bytes>& stblChildren = {},
                   const std::vector<Bytes>& trakExtras = {}) {
    return Trak(Tkhd(trackId), trakExtras, Mdia(Mdhd(1000, 0), handlerType, stblChildren));
}

inline Bytes Movie(const std::vector<Bytes>& children) { return Box("moov", children); }

inline Bytes Ftyp(const std::string& majorBrand, const std::vector<std::string>& compatible = {}, uint32_t minor = 0) {
    std::vector<Bytes> parts{Str(majorBrand), U32(minor)};
    for (const std::string& brand : compatible) parts.push_back(Str(brand));
    return Box("ftyp", parts);
}

inline Bytes Mdat(size_t length) { return Box("mdat", {Fill(length, 0xAB)}); }

// zlib-compresses bytes (as the compressed movie stores them).
inline Bytes Deflate(const Bytes& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(length);
    if (compress(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) return {};
    out.resize(length);
    return out;
}

// A zlib stream of `prefix` followed by `length` zero bytes, made in milliseconds however long it
// is: after a full flush the compressor starts afresh, so every further megabyte of zeros
// compresses to the same bytes, which are repeated. Zeros leave the check value's first sum as it
// is and add it to the second once per byte.
inline Bytes DeflatedZeros(uint64_t length, const Bytes& prefix = {}) {
    constexpr uInt kBlock = 1u << 20;
    const Bytes zeros(kBlock, 0);
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK) return {};
    auto step = [&](const uint8_t* in, uInt n, int flush) {
        Bytes out(compressBound(n) + 64);
        zs.next_in = const_cast<uint8_t*>(in);
        zs.avail_in = n;
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, flush);
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    Bytes stream;
    if (!prefix.empty()) stream = step(prefix.data(), static_cast<uInt>(prefix.size()), Z_FULL_FLUSH);
    const uint64_t blocks = length / kBlock;
    if (blocks > 0) {
        const Bytes first = step(zeros.data(), kBlock, Z_FULL_FLUSH);
        stream.insert(stream.end(), first.begin(), first.end());
        if (blocks > 1) {
            const Bytes again = step(zeros.data(), kBlock, Z_FULL_FLUSH);
            stream.reserve(stream.size() + again.size() * (blocks - 1) + 64);
            for (uint64_t i = 1; i < blocks; ++i) stream.insert(stream.end(), again.begin(), again.end());
        }
    }
    Bytes last = step(zeros.data(), static_cast<uInt>(length % kBlock), Z_FINISH);
    deflateEnd(&zs);
    stream.insert(stream.end(), last.begin(), last.end());
    const uLong start = adler32(adler32(0L, Z_NULL, 0), prefix.data(), static_cast<uInt>(prefix.size()));
    const uint64_t a = start & 0xffff;
    const uint64_t b = ((start >> 16) + (length % 65521) * a) % 65521;
    const uint32_t check = static_cast<uint32_t>(b << 16 | a);
    for (int i = 0; i < 4; ++i) stream[stream.size() - 4 + i] = static_cast<uint8_t>(check >> (24 - 8 * i));
    return stream;
}

// A compressed movie: cmov(dcom zlib, cmvd(uncompressed size, the zlib stream of `movie`)).
// Put it in a moov of its own: Movie({Cmov(Movie({Mvhd(...), Track(...)}))}).
inline Bytes Cmov(const Bytes& movie) {
    return Box("cmov",
               {Box("dcom", {Str("zlib")}), Box("cmvd", {U32(static_cast<uint32_t>(movie.size())), Deflate(movie)})});
}

}  // namespace bb
