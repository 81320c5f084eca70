#include "BoxHeader.h"

BoxHeader ReadBoxHeader(mmStreamReader* reader, int64_t room, HeaderKind kind) {
    BoxHeader header;
    const uint32_t size32 = reader->ReadU32BE();
    header.size = size32 == 0 ? room : static_cast<int64_t>(size32);
    header.declared = size32;
    header.type = reader->ReadU32LE();
    if (kind == HeaderKind::kTopLevel && size32 == 1) {
        const uint64_t large = reader->ReadU64BE();
        header.declared = large;
        header.headerLength = 16;
        // Shorter than its own header, or beyond the signed range, such a size would carry the
        // walk backwards or leave it in place.
        header.sizeOutOfRange = large < 16 || large >= (uint64_t{1} << 63);
        header.size = header.sizeOutOfRange ? 16 : static_cast<int64_t>(large);
    }
    return header;
}
