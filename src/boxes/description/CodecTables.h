#pragma once
#include <cstdint>
#include "FourCC.h"

// The system's own codec numbering, shared by coding names and MPEG-4 object type indications.
// A row whose codecId is 0 ends a table.
struct CodecRow {
    int32_t codecId;
    uint32_t key;  // a FourCC, or an object type indication in the low byte
};

// A key given as its four bytes in file order (for names that are not printable characters).
constexpr uint32_t KeyFromBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
           (static_cast<uint32_t>(d) << 24);
}

// Coding names of audio sample entries. The repeated keys (the second in32, in24 and sowt rows)
// are never found by a lookup; they stay as the table has always had them.
inline constexpr CodecRow audioCodecTable[] = {
    {50004, MakeFourCC("in32")},
    {10002, MakeFourCC("in32")},
    {50005, MakeFourCC("in24")},
    {10001, MakeFourCC("in24")},
    {50000, MakeFourCC("twos")},
    {10000, MakeFourCC("sowt")},
    {10000, MakeFourCC("lpcm")},
    {31, MakeFourCC("sowt")},
    {32, MakeFourCC("raw ")},
    {32, MakeFourCC("NONE")},
    {33, MakeFourCC("ulaw")},
    {34, MakeFourCC("alaw")},
    {35, MakeFourCC("ima4")},
    {37, KeyFromBytes(0x6D, 0x73, 0x00, 0x02)},
    {27, MakeFourCC("MAC3")},
    {28, MakeFourCC("MAC6")},
    {5, MakeFourCC(".mp3")},
    {5, KeyFromBytes(0x55, 0x00, 0x73, 0x6D)},
    {5, KeyFromBytes(0x6D, 0x73, 0x00, 0x55)},
    {91, MakeFourCC("mp4a")},
    {59, MakeFourCC("samr")},
    {50006, MakeFourCC("sawb")},
    {7, KeyFromBytes(0x6D, 0x73, 0x20, 0x00)},
    {7, MakeFourCC("ac-3")},
    {50007, MakeFourCC("alac")},
    {94, MakeFourCC("QDM2")},
    {50045, MakeFourCC("vdva")},
    {50045, MakeFourCC("dvca")},
    {0, 0},
};

// Object type indications of MPEG-4 decoder configuration descriptors.
inline constexpr CodecRow objectTypeTable[] = {
    {10, 0x20}, {38, 0x21},    {91, 0x40},    {49, 0x60}, {49, 0x61},    {49, 0x62},    {49, 0x63}, {49, 0x64},
    {49, 0x65}, {91, 0x66},    {91, 0x67},    {91, 0x68}, {5, 0x69},     {1, 0x6A},     {5, 0x6B},  {8, 0x6C},
    {81, 0x6D}, {50031, 0x6E}, {50015, 0xA3}, {6, 0xDD},  {10000, 0xE0}, {50040, 0xE1}, {7, 0xE2},  {34, 0xE3},
    {33, 0xE4}, {50000, 0xE6}, {2, 0xF2},     {62, 0xF3}, {0, 0},
};

// Codec identifiers that other code acts on.
namespace codec {
constexpr int32_t kMpeg1Video = 1;
constexpr int32_t kMp3 = 5;
constexpr int32_t kPcm8Signed = 31;
constexpr int32_t kPcm8Unsigned = 32;
constexpr int32_t kPcm16Little = 10000;
constexpr int32_t kPcm16Big = 50000;
constexpr int32_t kPcm24Big = 50005;
constexpr int32_t kMpeg2Video = 49;
}  // namespace codec

// The codec identifier of the first row whose key equals `key`, else of the first row whose key
// matches it with ASCII letters compared case-insensitively, else 0.
[[nodiscard]] int32_t LookupCodecId(const CodecRow* table, uint32_t key);

// Bits per sample of a codec identifier; 0 when it has none.
[[nodiscard]] int32_t BitsPerSampleForCodec(int32_t codecId);
