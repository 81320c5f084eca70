#include "BoxBase.h"

int BoxBase::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader) return 0;
    reader->Skip(payloadSize);
    return 1;
}

ChildHeader ReadChildHeader(mmStreamReader* reader, int64_t payloadSize, int64_t& consumed) {
    ChildHeader child;
    child.size = static_cast<int64_t>(reader->ReadU32BE());
    if (child.size == 0) child.size = payloadSize - consumed;
    child.type = reader->ReadU32LE();
    consumed += 8;
    return child;
}
