#pragma once
#include <cstdint>

// Loads of big- and little-endian values from bytes in memory; compilers turn each into one
// load (with a byte swap where the machine's order differs).
inline uint32_t LoadU16BE(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t LoadU16LE(const uint8_t* p) { return (uint32_t{p[1]} << 8) | p[0]; }
inline uint32_t LoadU24BE(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }
inline uint32_t LoadU24LE(const uint8_t* p) { return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]; }
inline uint32_t LoadU32BE(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint32_t LoadU32LE(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
inline uint64_t LoadU64BE(const uint8_t* p) { return (uint64_t{LoadU32BE(p)} << 32) | LoadU32BE(p + 4); }
inline uint64_t LoadU64LE(const uint8_t* p) { return (uint64_t{LoadU32LE(p + 4)} << 32) | LoadU32LE(p); }
inline void StoreU32BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
