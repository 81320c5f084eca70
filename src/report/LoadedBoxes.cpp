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

bool AppendHex(BudgetText& out, const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        const char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
        if (!out.Append(pair, 2)) return false;
    }
    return true;
}

bool AppendUuid(BudgetText& out, const uint8_t* bytes) {
    static constexpr size_t kGroups[] = {4, 2, 2, 2, 6};
    for (size_t g = 0; g < 5; ++g) {
        if (g > 0 && !out.Append('-')) return false;
        if (!AppendHex(out, bytes, kGroups[g])) return false;
        bytes += kGroups[g];
    }
    return true;
}

bool SetHex(std::optional<BudgetText>& field, const uint8_t* bytes, size_t n) {
    field.emplace();
    if (AppendHex(*field, bytes, n)) return true;
    field.reset();
    return false;
}
