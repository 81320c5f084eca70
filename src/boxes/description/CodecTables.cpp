/*
 * Maps a coding name or object type to a codec number by scanning a table that ends at codecId 0,
 * and a codec number to a sample width by a switch.
 */
#include "CodecTables.h"

namespace {
uint32_t UpperAscii(uint32_t byte) { return (byte >= 'a' && byte <= 'z') ? byte - ('a' - 'A') : byte; }

// Folds case one byte at a time, so MP4A matches mp4a, while digits, spaces and binary bytes must
// be equal.
bool SameIgnoringCase(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (UpperAscii((a >> shift) & 0xFF) != UpperAscii((b >> shift) & 0xFF)) return false;
    }
    return true;
}
}  // namespace

int32_t LookupCodecId(const CodecRow* table, uint32_t key) {
    if (!table || table[0].codecId == 0) return 0;
    for (const CodecRow* row = table; row->codecId != 0; ++row) {
        if (row->key == key) return row->codecId;
    }
    // Runs only after the exact pass has failed, so an exact key further down beats an earlier row
    // that differs in case.
    for (const CodecRow* row = table; row->codecId != 0; ++row) {
        if (SameIgnoringCase(row->key, key)) return row->codecId;
    }
    return 0;
}

int32_t BitsPerSampleForCodec(int32_t codecId) {
    switch (codecId) {
        case 53: return 2;
        case 56: return 3;
        case 21:
        case 80: return 4;
        case 31:
        case 32:
        case 33:
        case 34: return 8;
        case 29:
        case 30:
        case 10000:
        case 50000: return 16;
        case 10001:
        case 50005:
        case 50046:
        case 50047:
        case 50048: return 24;
        case 10002:
        case 50004:
        case 50049:
        case 50050: return 32;
        default: return 0;
    }
}
