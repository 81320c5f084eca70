#pragma once
// Builds box trees for test fixtures: nested boxes whose sizes are computed for you, with
// overrides for deliberately wrong sizes.
//
//   Bytes file = Cat({Box("ftyp", {Str("isom"), U32(0), Str("mp41")}),
//                     Box("moov", {FullBox("mvhd", 0, 0, {...}), Box("trak", {...})})});
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace bb {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes U8(uint32_t v) { return {static_cast<uint8_t>(v)}; }
inline Bytes U16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes U24(uint32_t v) {
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes U32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
inline Bytes U64(uint64_t v) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return out;
}
inline Bytes I16(int32_t v) { return U16(static_cast<uint32_t>(v)); }
inline Bytes I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
inline Bytes F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U64(bits);
}
// The bytes of a string as they stand (no terminating zero), e.g. a FourCC or a brand.
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }
inline Bytes Fill(size_t n, uint8_t value) { return Bytes(n, value); }

// A box with a 32-bit size computed from its contents.
inline Bytes Box(const std::string& type, std::initializer_list<Bytes> parts = {}) {
    Bytes body = Cat(parts);
    return Cat({U32(static_cast<uint32_t>(body.size() + 8)), Str(type), body});
}
inline Bytes Box(const std::string& type, const std::vector<Bytes>& parts) {
    Bytes body = Cat(parts);
    return Cat({U32(static_cast<uint32_t>(body.size() + 8)), Str(type), body});
}
// A box whose size field says `size`, whatever it holds (0 = to the end, 1 = 64-bit form, ...).
inline Bytes BoxWithSize(uint32_t size, const std::string& type, std::initializer_list<Bytes> parts = {}) {
    return Cat({U32(size), Str(type), Cat(parts)});
}
// A box in the 64-bit size form: size field 1, then the 64-bit total size.
inline Bytes LargeBox(const std::string& type, std::initializer_list<Bytes> parts = {}) {
    Bytes body = Cat(parts);
    return Cat({U32(1), Str(type), U64(body.size() + 16), body});
}
inline Bytes LargeBoxWithSize(uint64_t size, const std::string& type, std::initializer_list<Bytes> parts = {}) {
    return Cat({U32(1), Str(type), U64(size), Cat(parts)});
}
// A full box: version byte and 24-bit flags ahead of its fields.
inline Bytes FullBox(const std::string& type, uint8_t version, uint32_t flags,
                     std::initializer_list<Bytes> parts = {}) {
    Bytes body = Cat(parts);
    return Box(type, {U8(version), U24(flags), body});
}
// The payload of a box (everything after its 8-byte header), for parsing a box on its own.
inline Bytes Payload(const Bytes& box) { return Bytes(box.begin() + 8, box.end()); }

}  // namespace bb
