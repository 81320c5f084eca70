/*
 * Passes over a box's payload without using the context; only a null reader fails.
 */
#include "BoxBase.h"

int BoxBase::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader) return 0;
    reader->Skip(payloadSize);
    return 1;
}
