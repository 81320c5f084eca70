#pragma once
#include <cstdint>

// A four-character code as read with ReadU32LE: the first character of the file in the low byte.
using FourCC = uint32_t;

constexpr FourCC MakeFourCC(const char (&s)[5]) {
    return static_cast<FourCC>(static_cast<uint8_t>(s[0])) |
           (static_cast<FourCC>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<FourCC>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<FourCC>(static_cast<uint8_t>(s[3])) << 24);
}

namespace fourcc {
constexpr FourCC ftyp = MakeFourCC("ftyp");
constexpr FourCC moov = MakeFourCC("moov");
constexpr FourCC moof = MakeFourCC("moof");
constexpr FourCC mdat = MakeFourCC("mdat");
constexpr FourCC wide = MakeFourCC("wide");
constexpr FourCC free_ = MakeFourCC("free");
constexpr FourCC skip = MakeFourCC("skip");
constexpr FourCC pnot = MakeFourCC("pnot");
constexpr FourCC vide = MakeFourCC("vide");
constexpr FourCC soun = MakeFourCC("soun");
constexpr FourCC drms = MakeFourCC("drms");
}  // namespace fourcc
