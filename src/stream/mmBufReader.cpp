/*
 * Serves stream reads from one owned heap block through a 32-bit position that may stand outside
 * it. Reads out there give zeros yet still advance the position. ReadBytes therefore reports the
 * full count even past the end, and callers must use IsEOF or GetSize to notice it.
 */
#include "mmBufReader.h"
#include <cstdlib>
#include <cstring>

mmBufReader::mmBufReader(const void* bytes, int32_t length) {
    if (length <= 0) return;
    data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (!data) return;
    if (bytes) {
        memcpy(data, bytes, static_cast<size_t>(length));
    } else {
        memset(data, 0, static_cast<size_t>(length));
    }
    size = length;
}

mmBufReader::mmBufReader(uint8_t* bytes, int32_t length, TakeOver) {
    if (!bytes) return;
    if (length <= 0) {
        // Ownership has already passed to the reader, so a block with nothing to serve is freed
        // here.
        std::free(bytes);
        return;
    }
    data = bytes;
    size = length;
}

mmBufReader::~mmBufReader() { std::free(data); }

uint32_t mmBufReader::ReadU8() {
    uint32_t value = (position >= 0 && position < size) ? data[position] : 0u;
    // Positions wrap as 32-bit values; computed unsigned so that wrapping is defined.
    position = static_cast<int32_t>(static_cast<uint32_t>(position) + 1u);
    return value;
}

int32_t mmBufReader::ReadBytes(void* buffer, int32_t count) {
    if (!buffer || count <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    memset(out, 0, static_cast<size_t>(count));
    // Copy only the part of [position, position + count) that lies inside the block.
    int64_t start = position;
    int64_t end = start + count;
    int64_t from = start < 0 ? 0 : start;
    int64_t to = end > size ? size : end;
    // With size 10, position -2 and count 5, from is 0 and to is 3: three bytes land at out + 2
    // and the first two stay zero.
    if (from < to) memcpy(out + (from - start), data + from, static_cast<size_t>(to - from));
    position = static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(count));
    return count;
}

int64_t mmBufReader::Tell() { return position; }

int64_t mmBufReader::Seek(int64_t offset) {
    // Keeps the low 32 bits: 0x100000005 lands at 5, 0xFFFFFFFF at -1.
    position = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(offset)));
    return position;
}

int64_t mmBufReader::GetSize() { return size; }

int64_t mmBufReader::Skip(int64_t offset) {
    uint32_t step = static_cast<uint32_t>(static_cast<uint64_t>(offset));
    position = static_cast<int32_t>(static_cast<uint32_t>(position) + step);
    return position;
}

// A negative position does not count as the end.
int32_t mmBufReader::IsEOF() { return position >= size ? 1 : 0; }
