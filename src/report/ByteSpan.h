#pragma once
// A bounded cursor over bytes already in memory, for the small boxes the protection reader
// takes apart. A read that does not fit delivers 0, moves nothing and sets `cutShort`.
#include <cstddef>
#include <cstdint>
#include <string>

struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool cutShort = false;

    ByteSpan() = default;
    ByteSpan(const uint8_t* d, size_t n) : data(d), size(n) {}

    size_t Left() const { return size - pos; }
    // Moves to `at`; past the end it stops at the end and counts as cut short.
    void MoveTo(size_t at) {
        if (at > size) {
            cutShort = true;
            at = size;
        }
        pos = at;
    }
    bool Has(size_t n) const { return Left() >= n; }

    uint64_t Big(size_t n) {
        if (!Has(n)) {
            cutShort = true;
            pos = size;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | data[pos + i];
        pos += n;
        return v;
    }
    uint32_t U8() { return static_cast<uint32_t>(Big(1)); }
    uint32_t U16() { return static_cast<uint32_t>(Big(2)); }
    uint32_t U24() { return static_cast<uint32_t>(Big(3)); }
    uint32_t U32() { return static_cast<uint32_t>(Big(4)); }
    uint64_t U64() { return Big(8); }
    // A FourCC in the form ReadU32LE gives: the first character in the low byte.
    uint32_t Code() {
        if (!Has(4)) {
            cutShort = true;
            pos = size;
            return 0;
        }
        uint32_t v =
            data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) | (static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    // Points at the next n bytes and moves past them; null (and cut short) when they are not all there.
    const uint8_t* Take(size_t n) {
        if (!Has(n)) {
            cutShort = true;
            pos = size;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
};

// One box inside a span: its header is read, its payload is the part of the span it covers.
struct SpanBox {
    uint32_t type = 0;
    ByteSpan payload;
    bool truncated = false;  // the box claims more bytes than its parent holds
};

// Reads the box header at the cursor and moves the cursor past the box (to the span's end when
// it claims more). Size 0 runs to the end of the span; size 1 brings a 64-bit size. False, with
// the cursor unmoved, when no whole header is there or the size is smaller than the header.
inline bool NextBox(ByteSpan& span, SpanBox& box) {
    if (!span.Has(8)) return false;
    const size_t start = span.pos;
    ByteSpan head(span.data + start, span.size - start);
    uint64_t size = head.U32();
    box.type = head.Code();
    size_t headerLength = 8;
    if (size == 1) {
        if (!head.Has(8)) return false;
        size = head.U64();
        headerLength = 16;
    } else if (size == 0) {
        size = span.size - start;
    }
    if (size < headerLength) return false;
    const size_t available = span.size - start;
    box.truncated = size > available;
    const size_t length = box.truncated ? available : static_cast<size_t>(size);
    box.payload = ByteSpan(span.data + start + headerLength, length - headerLength);
    span.pos = start + length;
    return true;
}

inline std::string HexText(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// 16 bytes as a lower-case UUID: 8-4-4-4-12 hex digits.
inline std::string UuidText(const uint8_t* bytes) {
    std::string hex = HexText(bytes, 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}
