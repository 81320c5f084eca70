#include "BoxHeader.h"

BoxHeader ReadBoxHeader(mmStreamReader* reader, int64_t room, HeaderKind kind) {
    return DecodeBoxHeader(*reader, room, kind);
}
