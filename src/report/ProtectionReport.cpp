/*
 * Answers questions about an already filled report: whether it counts as protected, under which
 * schemes, and whether a track lacks per-sample encryption data. The protection and scheme queries
 * share one pair of sources, protected sample entries and IPMP signals, and a mediaOnly flag
 * narrows both to video and sound tracks. Scheme names are gathered in a budgeted list first; the
 * std::string variants copy from that list. Nothing here changes the report, so the queries can
 * run in any order once it is read.
 */
#include "ProtectionReport.h"
#include <algorithm>
#include "ReportParts.h"
#include "Utf.h"

namespace {
bool IsMediaTrack(const TrackReport& t) { return t.handlerType == fourcc::vide || t.handlerType == fourcc::soun; }

bool HasMediaTrack(const ProtectionReport& report) {
    return std::any_of(report.tracks.begin(), report.tracks.end(), IsMediaTrack);
}

bool EntryProtected(const ProtectionReport& report, bool mediaOnly) {
    for (const TrackReport& t : report.tracks) {
        if (mediaOnly && !IsMediaTrack(t)) continue;
        for (const SampleEntryReport& e : t.entries) {
            if (e.isProtected) return true;
        }
    }
    return false;
}

// IPMP protects the streams its descriptors point at; with no video or sound track there is no
// media for it to protect.
bool IpmpProtects(const ProtectionReport& report, bool mediaOnly) {
    return report.SignalsIpmp() && (!mediaOnly || HasMediaTrack(report));
}

// A scheme type as its four characters in UTF-8 (each byte taken as the code point of the same
// value), appended without exceptions.
bool AppendSchemeText(BudgetText& out, uint32_t code) {
    // The first character sits in the low byte, so the shift grows from 0 to 24 to write the
    // characters in reading order.
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = (code >> (8 * i)) & 0xff;
        // Two-byte UTF-8 form, used for values from 0x80 up: 0xa9 gives 0xc2 0xa9. Two bytes are
        // enough because c never exceeds 0xff.
        const char bytes[2] = {static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
        if (!(c < 0x80 ? out.Append(static_cast<char>(c)) : out.Append(bytes, 2))) return false;
    }
    return true;
}

bool SchemesInto(const ProtectionReport& report, bool mediaOnly, BudgetList<BudgetText>& schemes) {
    schemes.clear();
    bool room = true;
    // A null code selects the fixed name. A failed append only clears room and the walk goes on,
    // so later names may still find a place.
    const auto add = [&](const uint32_t* code, const char* name) {
        BudgetText text;
        if (!(code ? AppendSchemeText(text, *code) : text.Append(name)) || !schemes.push_back(std::move(text))) {
            room = false;
        }
    };
    for (const TrackReport& t : report.tracks) {
        if (mediaOnly && !IsMediaTrack(t)) continue;
        for (const SampleEntryReport& e : t.entries) {
            if (!e.isProtected) continue;
            add(e.protection.scheme ? &*e.protection.scheme : nullptr, "unknown");
        }
    }
    if (IpmpProtects(report, mediaOnly)) add(nullptr, "ipmp");
    // std::unique drops only equal neighbours, so the sort has to come first: cenc, unknown, cenc
    // becomes cenc, cenc, unknown and ends as cenc, unknown.
    std::sort(schemes.begin(), schemes.end());
    schemes.truncate(static_cast<size_t>(std::unique(schemes.begin(), schemes.end()) - schemes.begin()));
    return room;
}

// The success flag is dropped, so a caller that must know whether the list is complete needs
// MediaSchemesInto.
std::vector<std::string> SchemesOf(const ProtectionReport& report, bool mediaOnly) {
    BudgetList<BudgetText> found;
    (void)SchemesInto(report, mediaOnly, found);
    std::vector<std::string> schemes;
    for (std::string_view s : found) schemes.emplace_back(s);
    return schemes;
}
}  // namespace

bool ProtectionReport::SignalsIpmp() const {
    if (iodsIpmpDescriptors > 0) return true;
    return std::any_of(tracks.begin(), tracks.end(), [](const TrackReport& t) { return t.ipmpDescriptors > 0; });
}

bool ProtectionReport::AnyProtected() const { return EntryProtected(*this, false) || IpmpProtects(*this, false); }

bool ProtectionReport::ProtectsMedia() const { return EntryProtected(*this, true) || IpmpProtects(*this, true); }

std::vector<std::string> ProtectionReport::MediaSchemes() const { return SchemesOf(*this, true); }

bool ProtectionReport::MediaSchemesInto(BudgetList<BudgetText>& schemes) const {
    return SchemesInto(*this, true, schemes);
}

std::vector<std::string> ProtectionSchemes(const ProtectionReport& report) { return SchemesOf(report, false); }

std::string FourCCToText(uint32_t code) {
    std::string out;
    for (int i = 0; i < 4; ++i) AppendUtf8(out, static_cast<char32_t>((code >> (8 * i)) & 0xff));
    return out;
}

const char* TrackEncryptionAlgorithmName(uint32_t algorithmId) {
    static const char* const kNames[] = {"none", "AES-CTR", "AES-CBC"};
    // The bound matches the table's length; a new name needs both changed.
    return algorithmId < 3 ? kNames[algorithmId] : nullptr;
}

namespace {
bool CommonEncryptionOrPiff(uint32_t scheme) {
    return scheme == fourcc::cenc || scheme == fourcc::cbc1 || scheme == fourcc::cens || scheme == fourcc::cbcs ||
           scheme == fourcc::piff;
}
}  // namespace

std::string SchemeVersionText(uint32_t scheme, uint32_t version) {
    if (!CommonEncryptionOrPiff(scheme)) return std::to_string(version);
    // 0x00010000 gives "1.0", and 0x00010002 gives "1.2".
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xffff);
}

bool SchemeUsesSampleInfo(uint32_t scheme) { return CommonEncryptionOrPiff(scheme); }

bool LacksSampleInfo(const ProtectionReport& report, const TrackReport& track) {
    bool needs = false;
    for (const SampleEntryReport& e : track.entries) {
        const EntryProtection& p = e.protection;
        // An absent isProtected field counts as encrypted by default; only an explicit 0 exempts
        // the entry. One qualifying entry is enough for the whole track.
        if (e.isProtected && p.scheme && SchemeUsesSampleInfo(*p.scheme) && p.isProtected.value_or(1) != 0) {
            needs = true;
        }
    }
    if (!needs || track.sampleInfo.Any()) return false;
    // Without a track ID no fragment data can be matched to this track, so its own sample table
    // decides alone.
    if (!track.trackId) return true;
    for (const TrackSampleEncryption& t : report.fragments.byTrack) {
        // A fragment record that holds only seig key IDs does not count; one of the sample
        // information boxes must be present.
        if (t.trackId == *track.trackId && t.boxes.Any()) return false;
    }
    return true;
}
