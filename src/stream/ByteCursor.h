#pragma once
// A bounded cursor over bytes already in memory: the small boxes a reader loads whole and takes
// apart field by field. A read that does not fit delivers 0, moves to the end and sets
// `cutShort`, so a run of reads over a box cut short needs one check at its end.
#include <cstddef>
#include <cstdint>
#include "BoxHeader.h"
#include "ByteOrder.h"

struct ByteCursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool cutShort = false;

    ByteCursor() = default;
    ByteCursor(const uint8_t* d, size_t n) : data(n ? d : nullptr), size(d ? n : 0) {}

    size_t Left() const { return size - pos; }
    bool Has(size_t n) const { return Left() >= n; }
    // The bytes from the position on, as a cursor of their own.
    ByteCursor Rest() const { return ByteCursor(data + pos, Left()); }
    // The bytes from `at` on (none past the end), as a cursor of their own.
    ByteCursor From(size_t at) const { return at < size ? ByteCursor(data + at, size - at) : ByteCursor(); }
    // Moves to `at`; past the end it stops at the end and counts as cut short.
    void MoveTo(size_t at) {
        if (at > size) {
            cutShort = true;
            at = size;
        }
        pos = at;
    }

    uint32_t U8() { return Has(1) ? data[pos++] : Short(); }
    uint32_t U16() { return Has(2) ? Advance(LoadU16BE(data + pos), 2) : Short(); }
    uint32_t U24() { return Has(3) ? Advance(LoadU24BE(data + pos), 3) : Short(); }
    uint32_t U32() { return Has(4) ? Advance(LoadU32BE(data + pos), 4) : Short(); }
    uint64_t U64() {
        if (!Has(8)) return Short();
        const uint64_t v = LoadU64BE(data + pos);
        pos += 8;
        return v;
    }
    // A four-character code, the first character in the low byte (as FourCC holds it).
    FourCC Code() { return Has(4) ? Advance(LoadU32LE(data + pos), 4) : Short(); }
    // Points at the next n bytes and moves past them; null (and cut short) when they are not all there.
    const uint8_t* Take(size_t n) {
        if (!Has(n)) {
            Short();
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }

    // The reads a box header is made of, named as a stream's are, for ReadBoxHeader.
    uint32_t ReadU32BE() { return U32(); }
    uint32_t ReadU32LE() { return Code(); }
    uint64_t ReadU64BE() { return U64(); }

private:
    uint32_t Short() {
        cutShort = true;
        pos = size;
        return 0;
    }
    uint32_t Advance(uint32_t value, size_t n) {
        pos += n;
        return value;
    }
};

// The header of the box at the cursor, read as ReadBoxHeader reads one from a stream (size 0
// stands for `room`); `cursor.cutShort` says the bytes ran out before the header's end.
[[nodiscard]] inline BoxHeader ReadBoxHeader(ByteCursor& cursor, int64_t room, HeaderKind kind) {
    return DecodeBoxHeader(cursor, room, kind);
}
