#pragma once
// Fixture builders for protected sample entries and key system boxes, on top of BoxBuilder.h.
//
//   Bytes entry = AudioEntry("enca", AudioFields{}, {Esds(0x40, {0x12, 0x10}),
//                            Sinf({Frma("mp4a"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
//   Bytes pssh = Pssh(1, Hex(kWidevine), {Hex(kKid)}, Bytes(24, 0));
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "SampleEntries.h"

namespace bb {

// Bytes from hex digits; dashes are passed over, so a UUID can be written as it is printed.
inline Bytes Hex(const std::string& digits) {
    Bytes out;
    int high = -1;
    for (char c : digits) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline Bytes Sinf(const std::vector<Bytes>& children) { return Box("sinf", children); }
inline Bytes Frma(const std::string& originalFormat) { return Box("frma", {Str(originalFormat)}); }
// Scheme type box; a URI (flag 1) follows when one is given, zero-terminated.
inline Bytes Schm(const std::string& scheme, uint32_t version, const std::string& uri = "") {
    if (uri.empty()) return FullBox("schm", 0, 0, {Str(scheme), U32(version)});
    return FullBox("schm", 0, 1, {Str(scheme), U32(version), Str(uri), U8(0)});
}
inline Bytes Schi(const std::vector<Bytes>& children) { return Box("schi", children); }

// Track encryption box, version 0: two reserved bytes, isProtected, IV size, key ID, and the
// constant IV (with its size byte) when one is given.
inline Bytes Tenc0(uint32_t isProtected, uint32_t ivSize, const Bytes& kid, const Bytes& constantIv = {}) {
    Bytes iv = constantIv.empty() ? Bytes{} : Cat({U8(static_cast<uint32_t>(constantIv.size())), constantIv});
    return FullBox("tenc", 0, 0, {U8(0), U8(0), U8(isProtected), U8(ivSize), kid, iv});
}
// Version 1: the second byte holds the pattern (crypt blocks in the high nibble, skip in the low).
inline Bytes Tenc1(uint32_t isProtected, uint32_t ivSize, const Bytes& kid, uint32_t crypt, uint32_t skip,
                   const Bytes& constantIv = {}) {
    Bytes iv = constantIv.empty() ? Bytes{} : Cat({U8(static_cast<uint32_t>(constantIv.size())), constantIv});
    return FullBox("tenc", 1, 0, {U8(0), U8((crypt << 4) | skip), U8(isProtected), U8(ivSize), kid, iv});
}

inline Bytes Uuid(const std::string& extendedType, std::initializer_list<Bytes> parts) {
    return Box("uuid", {Hex(extendedType), Cat(parts)});
}
constexpr const char* kUuidTenc = "8974dbce-7be7-4c51-84f9-7148f9882554";
constexpr const char* kUuidPssh = "d08a4f18-10f3-4a82-b6c8-32d8aba183d3";
constexpr const char* kUuidSenc = "a2394f52-5a9b-4f14-a244-6c427c648df4";

// The older uuid form of the track encryption box: version and flags, algorithm ID (24 bits),
// IV size, key ID.
inline Bytes LegacyTenc(uint32_t algorithm, uint32_t ivSize, const Bytes& kid) {
    return Uuid(kUuidTenc, {U8(0), U24(0), U24(algorithm), U8(ivSize), kid});
}

// Store protection scheme information: the purchaser's fields (filled with `fill`) and the key
// index. Tests check that none of these bytes reach the report.
inline Bytes StoreSchi(uint32_t keyIndex, bool accountFields, uint8_t fill = 0x5a) {
    if (!accountFields) return Schi({Box("key ", {U32(keyIndex)})});
    return Schi({Box("user", {Fill(4, fill)}), Box("key ", {U32(keyIndex)}), Box("iviv", {Fill(16, fill)}),
                 Box("righ", {Fill(80, fill)}), Box("name", {Fill(12, fill)}), Box("priv", {Fill(64, fill)})});
}

// Key system box: version 1 and up lists key IDs before the system's data.
inline Bytes Pssh(uint8_t version, const Bytes& systemId, const std::vector<Bytes>& kids, const Bytes& data) {
    std::vector<Bytes> parts{systemId};
    if (version >= 1) {
        parts.push_back(U32(static_cast<uint32_t>(kids.size())));
        parts.insert(parts.end(), kids.begin(), kids.end());
    }
    parts.push_back(U32(static_cast<uint32_t>(data.size())));
    parts.push_back(data);
    return Box("pssh", std::vector<Bytes>{U8(version), U24(0), Cat(parts)});
}
inline Bytes LegacyPssh(const Bytes& systemId, const Bytes& data) {
    return Uuid(kUuidPssh, {U8(0), U24(0), systemId, U32(static_cast<uint32_t>(data.size())), data});
}

// Sample encryption boxes with no samples (only their presence is reported), in the plain, the
// `senC` and the older uuid forms.
inline Bytes Senc() { return FullBox("senc", 0, 0, {U32(0)}); }
inline Bytes SencAlt() { return FullBox("senC", 0, 0, {U32(0)}); }
inline Bytes LegacySenc() { return Uuid(kUuidSenc, {U8(0), U24(0), U32(0)}); }
// Auxiliary information sizes (one sample of `size` bytes) and offsets (one 32-bit offset).
inline Bytes Saiz(uint8_t size) { return FullBox("saiz", 0, 0, {U8(size), U32(1)}); }
inline Bytes Saio(uint32_t offset) { return FullBox("saio", 0, 0, {U32(1), U32(offset)}); }

// A sample description whose entry count says `count`, whatever it holds.
inline Bytes StsdCounting(uint32_t count, const std::vector<Bytes>& boxes) {
    return Box("stsd", {U32(0), U32(count), Cat(boxes)});
}

// Scheme information of ISMA encryption: the key management URI and the sample format (selective
// encryption off, key indicator length 0, IV length 8).
inline Bytes IsmaSchi(const std::string& kmsUri) {
    return Schi({FullBox("iKMS", 0, 0, {Str(kmsUri), U8(0)}), FullBox("iSFM", 0, 0, {U8(0), U8(0), U8(8)})});
}
// Scheme information of OMA DRM: its common headers (encryption method AES-CBC, padding, a
// content ID) inside an odkm box.
inline Bytes OmaSchi(const std::string& contentId) {
    const Bytes ohdr =
        FullBox("ohdr", 0, 0,
                {U8(1), U8(1), U64(0), U16(static_cast<uint32_t>(contentId.size())), U16(0), U16(0), Str(contentId)});
    return Schi({FullBox("odkm", 0, 0, {ohdr})});
}

// A seig sample group description, version 1 with a default length of 20 (no constant IVs).
inline Bytes SeigGroups(const std::vector<Bytes>& kids) {
    std::vector<Bytes> parts{Str("seig"), U32(20), U32(static_cast<uint32_t>(kids.size()))};
    for (const Bytes& kid : kids) parts.push_back(Cat({U8(0), U8(0), U8(1), U8(8), kid}));
    return Box("sgpd", std::vector<Bytes>{U8(1), U24(0), Cat(parts)});
}

// IPMP, signalled outside the sample entries. An IPMP descriptor (tag 0x0B): its ID, the IPMP
// system's type and that system's data; a pointer to one (tag 0x0A) by its ID.
inline Bytes IpmpDescriptor(uint8_t id, uint16_t systemType, const Bytes& data = {}) {
    return Descriptor(0x0B, Cat({U8(id), U16(systemType), data}));
}
inline Bytes IpmpPointer(uint8_t id) { return Descriptor(0x0A, U8(id)); }
// The file format's object descriptor (tag 0x11): a 10-bit ID, no URL, then its descriptors
// (ES ID references, tag 0x0F, and IPMP pointers).
inline Bytes ObjectDescriptor(uint16_t id, const std::vector<Bytes>& descriptors) {
    return Descriptor(0x11, Cat({U16(static_cast<uint32_t>(id << 6) | 0x1f), Cat(descriptors)}));
}
inline Bytes EsIdRef(uint16_t trackIndex) { return Descriptor(0x0F, U16(trackIndex)); }
// Commands of an object descriptor stream: an object descriptor update (tag 0x01) and an IPMP
// descriptor update (tag 0x05).
inline Bytes OdUpdate(const std::vector<Bytes>& objectDescriptors) { return Descriptor(0x01, Cat(objectDescriptors)); }
inline Bytes IpmpUpdate(const std::vector<Bytes>& ipmpDescriptors) { return Descriptor(0x05, Cat(ipmpDescriptors)); }
// The initial object descriptor box: the file format's initial object descriptor (tag 0x10) with
// no URL, five profile levels, the ES ID of each track (tag 0x0E) and further descriptors.
inline Bytes Iods(const std::vector<uint32_t>& trackIds, const std::vector<Bytes>& descriptors = {}) {
    std::vector<Bytes> parts{U16((1u << 6) | 0x0f), Fill(5, 0xff)};
    for (uint32_t id : trackIds) parts.push_back(Descriptor(0x0E, U32(id)));
    parts.insert(parts.end(), descriptors.begin(), descriptors.end());
    return FullBox("iods", 0, 0, {Descriptor(0x10, Cat(parts))});
}

}  // namespace bb
