/*
 * Builds 16- to 64-bit integers from successive ReadU8 calls, wider reads composed of narrower
 * ones, so behaviour past the end is whatever ReadU8 gives.
 */
#include "mmStreamReader.h"

uint32_t mmStreamReader::ReadU16LE() {
    // Separate statements fix the byte order; operands of one expression could be evaluated either
    // way round.
    uint32_t a = ReadU8();
    uint32_t b = ReadU8();
    return a + 256u * b;
}

uint32_t mmStreamReader::ReadU16BE() {
    uint32_t a = ReadU8();
    uint32_t b = ReadU8();
    return 256u * a + b;
}

uint32_t mmStreamReader::ReadU24LE() {
    uint32_t a = ReadU8();
    uint32_t w = ReadU16LE();
    return a + 256u * w;
}

uint32_t mmStreamReader::ReadU24BE() {
    uint32_t a = ReadU8();
    uint32_t w = ReadU16BE();
    // Bytes 01 02 03 give 65536 + 515 = 66051.
    return 65536u * a + w;
}

uint32_t mmStreamReader::ReadU32LE() {
    uint32_t lo = ReadU16LE();
    uint32_t hi = ReadU16LE();
    return lo + 65536u * hi;
}

uint32_t mmStreamReader::ReadU32BE() {
    uint32_t hi = ReadU16BE();
    uint32_t lo = ReadU16BE();
    return 65536u * hi + lo;
}

uint64_t mmStreamReader::ReadU64LE() {
    uint64_t lo = ReadU32LE();
    uint64_t hi = ReadU32LE();
    return lo + (hi << 32);
}

uint64_t mmStreamReader::ReadU64BE() {
    uint64_t hi = ReadU32BE();
    uint64_t lo = ReadU32BE();
    return (hi << 32) + lo;
}
