#pragma once
// The header of a box, read the one way the parser and the protection report both use: each
// applies its own rules to what it gives.
#include <cstdint>
#include "FourCC.h"
#include "mmStreamReader.h"

// How the size field of a header is read.
enum class HeaderKind {
    kChild,     // inside a container: size 1 is a box of one byte, not the 64-bit form
    kTopLevel,  // in the top-level walk: size 1 brings a 64-bit size after the type
};

struct BoxHeader {
    int64_t size = 0;  // the whole box, header included
    FourCC type = 0;
    int64_t headerLength = 8;     // 8, or 16 with a 64-bit size
    bool sizeOutOfRange = false;  // a 64-bit size below 16 or of 2^63 and above
    uint64_t declared = 0;        // the size field as written: the 64-bit one where there is one
    int64_t PayloadSize() const { return size - headerLength; }
};

// One header from whatever gives the reads of its fields (a stream, or a cursor over bytes in
// memory). `room` is what size 0 stands for: the bytes from this header to the end of the
// enclosing payload (or of the file).
template <typename Source>
[[nodiscard]] BoxHeader DecodeBoxHeader(Source& source, int64_t room, HeaderKind kind) {
    BoxHeader header;
    const uint32_t size32 = source.ReadU32BE();
    header.size = size32 == 0 ? room : static_cast<int64_t>(size32);
    header.declared = size32;
    header.type = source.ReadU32LE();
    if (kind == HeaderKind::kTopLevel && size32 == 1) {
        const uint64_t large = source.ReadU64BE();
        header.declared = large;
        header.headerLength = 16;
        // Shorter than its own header, or beyond the signed range, such a size would carry the
        // walk backwards or leave it in place.
        header.sizeOutOfRange = large < 16 || large >= (uint64_t{1} << 63);
        header.size = header.sizeOutOfRange ? 16 : static_cast<int64_t>(large);
    }
    return header;
}

// Reads one header from the stream.
[[nodiscard]] BoxHeader ReadBoxHeader(mmStreamReader* reader, int64_t room, HeaderKind kind);
