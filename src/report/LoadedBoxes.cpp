// The boxes inside a box the protection reader has loaded, and the text forms of the bytes it
// writes into the report.
#include "ReportParts.h"

bool NextBox(ByteCursor& parent, SpanBox& box) {
    if (!parent.Has(8)) return false;
    const size_t start = parent.pos;
    const size_t available = parent.Left();
    ByteCursor head = parent.Rest();
    const BoxHeader header = ReadBoxHeader(head, static_cast<int64_t>(available), HeaderKind::kTopLevel);
    if (head.cutShort) return false;
    // A 64-bit size out of the signed range still says how far the box claims to run.
    const uint64_t size = header.sizeOutOfRange ? header.declared : static_cast<uint64_t>(header.size);
    const size_t headerLength = static_cast<size_t>(header.headerLength);
    if (size < headerLength) return false;
    box.type = header.type;
    box.truncated = size > available;
    const size_t length = box.truncated ? available : static_cast<size_t>(size);
    box.payload = ByteCursor(parent.data + start + headerLength, length - headerLength);
    parent.pos = start + length;
    return true;
}

std::string HexText(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string UuidText(const uint8_t* bytes) {
    std::string hex = HexText(bytes, 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}
