// Key system boxes (pssh, versions 0 and 1, and the older uuid form) and the names of the
// well-known system IDs.
#include <cstring>
#include "ReportParts.h"

namespace {

struct KnownSystem {
    uint8_t id[16];
    const char* name;
};

constexpr KnownSystem kKnownSystems[] = {
    {{0x10, 0x77, 0xef, 0xec, 0xc0, 0xb2, 0x4d, 0x02, 0xac, 0xe3, 0x3c, 0x1e, 0x52, 0xe2, 0xfb, 0x4b}, "W3C Common"},
    {{0xed, 0xef, 0x8b, 0xa9, 0x79, 0xd6, 0x4a, 0xce, 0xa3, 0xc8, 0x27, 0xdc, 0xd5, 0x1d, 0x21, 0xed}, "Widevine"},
    {{0x9a, 0x04, 0xf0, 0x79, 0x98, 0x40, 0x42, 0x86, 0xab, 0x92, 0xe6, 0x5b, 0xe0, 0x88, 0x5f, 0x95}, "PlayReady"},
    {{0x94, 0xce, 0x86, 0xfb, 0x07, 0xff, 0x4f, 0x43, 0xad, 0xb8, 0x93, 0xd2, 0xfa, 0x96, 0x8c, 0xa2}, "FairPlay"},
    {{0x5e, 0x62, 0x9a, 0xf5, 0x38, 0xda, 0x40, 0x63, 0x89, 0x77, 0x97, 0xff, 0xbd, 0x99, 0x02, 0xd4}, "Marlin"},
    {{0x69, 0xf9, 0x08, 0xaf, 0x48, 0x16, 0x46, 0xea, 0x91, 0x0c, 0xcd, 0x5d, 0xcc, 0xcb, 0x0a, 0x3a}, "Marlin"},
    {{0xf2, 0x39, 0xe7, 0x69, 0xef, 0xa3, 0x48, 0x50, 0x9c, 0x16, 0xa9, 0x03, 0xc6, 0x93, 0x2e, 0xfb},
     "Adobe Primetime"},
    {{0xad, 0xb4, 0x1c, 0x24, 0x2d, 0xbf, 0x4a, 0x6d, 0x95, 0x8b, 0x44, 0x57, 0xc0, 0xd2, 0x7b, 0x95}, "Nagra"},
    {{0xe2, 0x71, 0x9d, 0x58, 0xa9, 0x85, 0xb3, 0xc9, 0x78, 0x1a, 0xb0, 0x30, 0xaf, 0x78, 0xd3, 0x0e}, "ClearKey"},
    {{0x80, 0xa6, 0xbe, 0x7e, 0x14, 0x48, 0x4c, 0x37, 0x9e, 0x70, 0xd5, 0xae, 0xbe, 0x04, 0xc8, 0xd2}, "Irdeto"},
};

}  // namespace

const char* KeySystemName(const uint8_t systemId[16]) {
    for (const KnownSystem& s : kKnownSystems) {
        if (std::memcmp(s.id, systemId, 16) == 0) return s.name;
    }
    return nullptr;
}

// Version and flags, the system ID, in version 1 and later the key IDs, then the size of the
// system's own data (not read). A key ID count is believed only as far as the box holds key IDs.
KeySystemReport ReadKeySystem(ByteCursor p, bool legacyForm, size_t& budget) {
    KeySystemReport out;
    out.legacyForm = legacyForm;
    out.version = p.U8();
    p.U24();
    const uint8_t* id = p.Take(16);
    if (!id) {
        out.truncated = true;
        return out;
    }
    AppendUuid(out.systemId, id);
    out.system = KeySystemName(id);
    if (!legacyForm && out.version >= 1) {
        const uint32_t count = p.U32();
        if (p.cutShort) {
            out.truncated = true;
            return out;
        }
        const size_t whole = p.Left() / 16;
        size_t readable = count < whole ? count : whole;
        if (readable > budget) readable = budget;
        budget -= readable;
        BudgetList<BudgetText>& keyIds = out.keyIds.emplace();
        // Key IDs that find no room end the list there (the report then says it is incomplete).
        if (!keyIds.reserve(readable)) return out;
        for (size_t i = 0; i < readable; ++i) {
            BudgetText keyId;
            if (!AppendHex(keyId, p.Take(16), 16) || !keyIds.push_back(std::move(keyId))) return out;
        }
        if (readable < count) {
            out.truncated = true;
            return out;
        }
    }
    const uint32_t dataSize = p.U32();
    if (p.cutShort) {
        out.truncated = true;
        return out;
    }
    out.dataSize = dataSize;
    if (dataSize > p.Left()) out.truncated = true;
    return out;
}
