#pragma once
#include <cstdint>
#include "mmStreamReader.h"

// The bytes the stream still holds from the reader's position on. Declared counts and sizes are
// checked against it, so that a claim of the file never buys memory the file cannot fill.
// A position before the start counts from the start.
inline int64_t RemainingBytes(mmStreamReader* reader) {
    const int64_t size = reader->GetSize();
    int64_t position = reader->Tell();
    if (position < 0) position = 0;
    return position < size ? size - position : 0;
}
