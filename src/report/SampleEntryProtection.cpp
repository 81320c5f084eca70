// Sample entries and the protection boxes inside them: sinf with frma, schm and schi, and in schi
// the track encryption box (tenc, or its older uuid form) or the store protection boxes.
#include <cstring>
#include "ReportParts.h"

namespace {

// Fixed fields ahead of the child boxes, counted from the first byte after the entry's header.
constexpr size_t kVisualFixed = 78;
constexpr size_t kSoundFixed = 28;
constexpr size_t kSoundV1Extension = 16;
constexpr size_t kSoundV2Extension = 36;
// Every entry starts with 6 reserved bytes and a data reference index.
constexpr size_t kCommonFixed = 8;
// How far into an entry of unknown layout its child boxes are looked for.
constexpr size_t kScanReach = 512;

enum class Layout { kVisual, kSound, kOther };

Layout LayoutOf(uint32_t format, uint32_t handlerType) {
    if (format == fourcc::encv || format == fourcc::drmi) return Layout::kVisual;
    if (format == fourcc::enca || format == fourcc::drms) return Layout::kSound;
    if (handlerType == fourcc::vide) return Layout::kVisual;
    if (handlerType == fourcc::soun) return Layout::kSound;
    return Layout::kOther;
}

bool PrintableType(const uint8_t* t) {
    for (int i = 0; i < 4; ++i) {
        if ((t[i] < 0x20 || t[i] > 0x7e) && t[i] != 0xa9) return false;
    }
    return true;
}

// True when boxes with readable types fill the entry from `from` to its end (a QuickTime list may
// end with four zero bytes). In an entry that is cut short the last box may run past the end.
// A size of 0 (to the end) is taken only where the layout says the children start: anywhere
// else zero bytes ahead of a readable type would pass for a box.
bool ChildrenTile(const ByteCursor& entry, size_t from, bool entryCutShort, bool sizeZeroAllowed) {
    if (from >= entry.size) return false;
    ByteCursor rest(entry.data + from, entry.size - from);
    int boxes = 0;
    while (rest.Left() > 0) {
        if (rest.Left() == 4 && boxes > 0 && std::memcmp(rest.data + rest.pos, "\0\0\0\0", 4) == 0) return true;
        if (!rest.Has(8) || !PrintableType(rest.data + rest.pos + 4)) return false;
        if (!sizeZeroAllowed && std::memcmp(rest.data + rest.pos, "\0\0\0\0", 4) == 0) return false;
        SpanBox box;
        if (!NextBox(rest, box)) return false;
        if (box.truncated && !entryCutShort) return false;
        ++boxes;
    }
    return boxes > 0;
}

size_t PreferredStart(Layout layout, const ByteCursor& entry) {
    if (layout == Layout::kVisual) return kVisualFixed;
    if (layout == Layout::kSound) {
        ByteCursor version(entry.data, entry.size);
        version.MoveTo(kCommonFixed);
        const uint32_t v = version.U16();
        return kSoundFixed + (v == 1 ? kSoundV1Extension : v == 2 ? kSoundV2Extension : 0);
    }
    return 0;
}

// Where the entry's child boxes begin: after the fixed fields of its layout when boxes fill the
// rest from there; else the first place within reach from which they do; else, for a known
// layout, after its fixed fields all the same. 0 when no child boxes can be found.
size_t ChildrenStart(Layout layout, const ByteCursor& entry, bool cutShort) {
    const size_t preferred = PreferredStart(layout, entry);
    if (preferred && ChildrenTile(entry, preferred, cutShort, true)) return preferred;
    const size_t reach = entry.size < kCommonFixed + kScanReach ? entry.size : kCommonFixed + kScanReach;
    for (size_t at = kCommonFixed; at + 8 <= reach; ++at) {
        if (ChildrenTile(entry, at, cutShort, false)) return at;
    }
    return preferred < entry.size ? preferred : 0;
}

// Track encryption box, versions 0 and 1 (a later version is read with the version 1 layout).
void ReadTenc(ByteCursor p, EntryProtection& out, bool& truncated) {
    const uint32_t version = p.U8();
    p.U24();
    p.U8();
    const uint32_t pattern = p.U8();
    const uint32_t isProtected = p.U8();
    const uint32_t ivSize = p.U8();
    if (p.cutShort) {
        truncated = true;
        return;
    }
    if (version >= 1) {
        out.cryptByteBlock = pattern >> 4;
        out.skipByteBlock = pattern & 15;
    }
    out.isProtected = isProtected;
    out.perSampleIvSize = ivSize;
    if (const uint8_t* kid = p.Take(16)) {
        SetHex(out.keyId, kid, 16);
    } else {
        truncated = true;
        return;
    }
    if (isProtected != 0 && ivSize == 0) {
        const uint32_t constantIvSize = p.U8();
        const uint8_t* iv = p.Take(constantIvSize);
        if (p.cutShort) {
            truncated = true;
            return;
        }
        SetHex(out.constantIv, iv, constantIvSize);
    }
}

// The older uuid form: version and flags, a 24-bit algorithm ID (0 not encrypted, 1 AES-CTR,
// 2 AES-CBC), the IV size and the key ID.
void ReadLegacyTenc(ByteCursor p, EntryProtection& out, bool& truncated) {
    p.U32();
    const uint32_t algorithm = p.U24();
    const uint32_t ivSize = p.U8();
    if (p.cutShort) {
        truncated = true;
        return;
    }
    out.algorithmId = algorithm;
    out.isProtected = algorithm != 0 ? 1 : 0;
    out.perSampleIvSize = ivSize;
    if (const uint8_t* kid = p.Take(16)) {
        SetHex(out.keyId, kid, 16);
    } else {
        truncated = true;
    }
}

void ReadSchm(ByteCursor p, EntryProtection& out, bool& truncated) {
    p.U8();
    const uint32_t flags = p.U24();
    const uint32_t scheme = p.Code();
    const uint32_t version = p.U32();
    if (p.cutShort) {
        truncated = true;
        if (p.size >= 8) out.scheme = scheme;  // the type was whole, the version was not
        return;
    }
    out.scheme = scheme;
    out.schemeVersion = version;
    if (flags & 1) {
        const uint8_t* start = p.data + p.pos;
        size_t n = 0;
        while (n < p.Left() && start[n] != 0) ++n;
        out.schemeUri.emplace();
        if (!out.schemeUri->Append(reinterpret_cast<const char*>(start), n)) out.schemeUri.reset();
    }
}

// Scheme information: the track encryption box, or the store protection boxes. Of those only
// the key index is read; the purchaser's fields are noted as present and never looked into.
void ReadSchi(ByteCursor p, EntryProtection& out, bool& truncated) {
    bool storeBoxes = false;
    bool accountFields = false;
    bool trackEncryptionRead = false;
    SpanBox box;
    while (NextBox(p, box)) {
        if (box.truncated) truncated = true;
        if (box.type == fourcc::tenc && !trackEncryptionRead) {
            ReadTenc(box.payload, out, truncated);
            trackEncryptionRead = true;
        } else if (box.type == fourcc::uuid && !trackEncryptionRead) {
            const uint8_t* extended = box.payload.Take(16);
            if (extended && std::memcmp(extended, kUuidTrackEncryption, 16) == 0) {
                ReadLegacyTenc(ByteCursor(box.payload.data + 16, box.payload.size - 16), out, truncated);
                trackEncryptionRead = true;
            }
        } else if (box.type == fourcc::key_) {
            storeBoxes = true;
            const uint32_t index = box.payload.U32();
            if (box.payload.cutShort) {
                truncated = true;
            } else if (!out.keyIndex) {
                out.keyIndex = index;
            }
        } else if (box.type == fourcc::user || box.type == fourcc::name || box.type == fourcc::priv ||
                   box.type == fourcc::righ || box.type == fourcc::iviv) {
            storeBoxes = true;
            accountFields = true;
        }
    }
    if (p.Left() > 0) truncated = true;
    if (storeBoxes || out.scheme == fourcc::itun) out.accountFieldsPresent = accountFields;
}

void ReadSinf(ByteCursor p, EntryProtection& out, bool& truncated) {
    bool frmaRead = false, schmRead = false, schiRead = false;
    SpanBox box;
    while (NextBox(p, box)) {
        if (box.truncated) truncated = true;
        if (box.type == fourcc::frma && !frmaRead) {
            frmaRead = true;
            const uint32_t format = box.payload.Code();
            if (box.payload.cutShort) {
                truncated = true;
            } else {
                out.originalFormat = format;
            }
        } else if (box.type == fourcc::schm && !schmRead) {
            schmRead = true;
            ReadSchm(box.payload, out, truncated);
        } else if (box.type == fourcc::schi && !schiRead) {
            schiRead = true;
            ReadSchi(box.payload, out, truncated);
        }
    }
    if (p.Left() > 0) truncated = true;
    // Store protection named by its scheme alone still says whether the purchaser's fields are there.
    if (!schiRead && out.scheme == fourcc::itun) out.accountFieldsPresent = false;
}

// False when the entry could not be added to the track.
bool ReadEntry(const SpanBox& box, uint32_t index, uint32_t handlerType, TrackReport& track) {
    SampleEntryReport entry;
    entry.index = index;
    entry.format = box.type;
    entry.truncated = box.truncated;
    const ByteCursor& body = box.payload;
    const size_t start = ChildrenStart(LayoutOf(box.type, handlerType), body, box.truncated);
    if (start > 0) {
        ByteCursor children(body.data + start, body.size - start);
        SpanBox child;
        while (NextBox(children, child)) {
            if (child.type != fourcc::sinf) continue;
            if (entry.protection.sinfCount++ == 0) {
                if (child.truncated) entry.truncated = true;
                ReadSinf(child.payload, entry.protection, entry.truncated);
            }
        }
    }
    entry.isProtected = IsProtectedFormat(entry.format) || entry.protection.sinfCount > 0;
    return track.entries.push_back(std::move(entry));
}

}  // namespace

bool IsProtectedFormat(uint32_t format) {
    static constexpr uint32_t kFormats[] = {fourcc::drms, fourcc::drmi, fourcc::p608, fourcc::encv,
                                            fourcc::enca, fourcc::enct, fourcc::encs, fourcc::encm};
    for (uint32_t f : kFormats) {
        if (f == format) return true;
    }
    return false;
}

// Sample description: version and flags, an entry count, the entries. The entries are the
// boxes the count declares; boxes after them are counted, not read as entries, and a count the
// payload cannot hold marks the track as cut short.
bool ReadSampleDescription(ByteCursor payload, uint32_t handlerType, TrackReport& track, size_t& budget) {
    payload.U32();
    const uint32_t count = payload.U32();
    if (payload.cutShort) {
        track.truncated = true;
        return true;
    }
    uint32_t index = 0;
    SpanBox box;
    while (index < count && NextBox(payload, box)) {
        if (budget == 0) return false;
        --budget;
        if (!ReadEntry(box, ++index, handlerType, track)) return false;
    }
    if (index < count) track.truncated = true;
    while (NextBox(payload, box)) ++track.boxesPastEntryCount;
    return true;
}
