// Sample group descriptions of the seig type: per group the key that encrypts its samples.
#include "ReportParts.h"

namespace {

// One seig entry: reserved, pattern, isProtected, IV size, key ID (then a constant IV, unread).
// False when the entry holds no whole key ID, or its key ID finds no room.
bool ReadSeigEntry(ByteCursor entry, BudgetList<BudgetText>& keyIds) {
    entry.U32();
    const uint8_t* kid = entry.Take(16);
    if (!kid) return false;
    BudgetText keyId;
    return AppendHex(keyId, kid, 16) && keyIds.push_back(std::move(keyId));
}

}  // namespace

// sgpd: version and flags, grouping type, in version 1 a default entry length, in version 2 and
// later a default description index, an entry count, the entries. Version 1 with a default
// length of 0 gives each entry its own length. Entries are read as far as the box holds them.
void ReadSeigKeyIds(ByteCursor p, BudgetList<BudgetText>& keyIds, size_t& budget) {
    const uint32_t version = p.U8();
    p.U24();
    if (p.Code() != fourcc::seig) return;
    uint32_t defaultLength = 0;
    if (version == 1) defaultLength = p.U32();
    if (version >= 2) p.U32();
    const uint32_t count = p.U32();
    if (p.cutShort) return;
    constexpr size_t kSeigLength = 20;
    for (uint32_t i = 0; i < count && p.Left() > 0 && budget > 0; ++i, --budget) {
        size_t length = kSeigLength;
        if (version == 1) length = defaultLength ? defaultLength : p.U32();
        const uint8_t* bytes = p.Take(length);
        if (!bytes) return;
        if (!ReadSeigEntry(ByteCursor(bytes, length), keyIds)) return;
        if (version != 1) {
            // Without a stated length the entry ends after its constant IV, if it has one.
            ByteCursor tail(bytes, length);
            tail.MoveTo(2);
            const uint32_t isProtected = tail.U8();
            const uint32_t ivSize = tail.U8();
            if (isProtected && ivSize == 0) {
                const uint32_t constantIvSize = p.U8();
                if (!p.Take(constantIvSize)) return;
            }
        }
    }
}
