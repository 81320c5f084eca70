/*
 * Turns a finished protection report and the file's scan result into plain text. The entry point
 * writes the status line first, then goes through the tracks, the file-level boxes and the
 * fragments, and ends with notes. The text helpers return their pieces and change neither the
 * report nor the status, so the order of calls decides just the order of the output. Notes come
 * from two passes: one compares the verdict with the tracks, the other looks at the report alone.
 */
#include "ProtectionText.h"
#include <string>
#include <vector>
#include "FourCC.h"
#include "ProtectionJson.h"
#include "ProtectionReport.h"
#include "StatusLine.h"
#include "TextEscape.h"

namespace {
constexpr uint32_t kDrms = fourcc::drms;

bool JudgedHandler(uint32_t handler) { return handler == fourcc::vide || handler == fourcc::soun; }

// A code of 0 prints as a dash, so the line keeps a visible word there. Others may hold any four
// bytes and are escaped.
std::string CodeForLine(uint32_t code) { return code ? EscapeForLine(FourCCToText(code)) : "-"; }

// Gives for instance "track 1 vide", or "track ? -" when the track has neither an ID nor a
// handler.
std::string TrackName(const TrackReport& t) {
    return "track " + (t.trackId ? std::to_string(*t.trackId) : std::string("?")) + " " + CodeForLine(t.handlerType);
}

// Builds the line piece by piece. An absent field adds nothing, except the original format and the
// scheme, which print "?" and "scheme unknown". An encv entry that was avc1 begins "  track 1
// vide: encv -> avc1, scheme cenc".
std::string EntryLine(const TrackReport& t, const SampleEntryReport& e) {
    const EntryProtection& p = e.protection;
    std::string line = "  " + TrackName(t) + ": " + CodeForLine(e.format);
    if (t.entries.size() > 1) line += " (entry " + std::to_string(e.index) + ")";
    line += " -> " + (p.originalFormat ? CodeForLine(*p.originalFormat) : std::string("?"));
    if (p.scheme) {
        line += ", scheme " + CodeForLine(*p.scheme);
        if (p.schemeVersion) line += " " + SchemeVersionText(*p.scheme, *p.schemeVersion);
    } else {
        line += ", scheme unknown";
    }
    // Invalid UTF-8 in the URI is replaced before the escaping, so it shows as U+FFFD and not as
    // \xHH.
    if (p.schemeUri) line += ", URI " + EscapeForLine(LossyUtf8(*p.schemeUri));
    if (p.algorithmId) {
        const char* name = TrackEncryptionAlgorithmName(*p.algorithmId);
        line += ", algorithm " + (name ? std::string(name) : std::to_string(*p.algorithmId));
    }
    if (p.keyId) line += ", key " + std::string(*p.keyId);
    if (p.keyIndex) line += ", key index " + std::to_string(*p.keyIndex);
    // With a size of 0 no sample has an IV of its own, so the size is left out; a constant IV may
    // follow below.
    if (p.perSampleIvSize && *p.perSampleIvSize > 0) line += ", IV " + std::to_string(*p.perSampleIvSize) + " bytes";
    if (p.constantIv) {
        // The constant IV is held as hex text, two characters a byte: 32 characters are reported
        // as 16 bytes.
        line +=
            ", constant IV " + std::string(*p.constantIv) + " (" + std::to_string(p.constantIv->size() / 2) + " bytes)";
    }
    // Both halves must be present, and 0:0 is not printed as a pattern. 1:9 is printed, and so is
    // 10:0, since one nonzero half is enough.
    if (p.cryptByteBlock && p.skipByteBlock && (*p.cryptByteBlock || *p.skipByteBlock)) {
        line += ", pattern " + std::to_string(*p.cryptByteBlock) + ":" + std::to_string(*p.skipByteBlock);
    }
    if (p.isProtected && *p.isProtected == 0) line += ", not encrypted by default";
    if (p.accountFieldsPresent) line += *p.accountFieldsPresent ? ", account fields present" : ", no account fields";
    if (p.sinfCount > 1) line += ", " + std::to_string(p.sinfCount) + " protection-info boxes (first shown)";
    if (e.truncated) line += ", cut short";
    return line + "\n";
}

std::string KeySystemLine(const KeySystemReport& k) {
    std::string line = "  pssh in ";
    line += k.location == BoxLocation::kMovie ? "moov" : "moof " + std::to_string(k.fragment);
    line += ": " + (k.systemId.empty() ? std::string("?") : std::string(k.systemId));
    line += std::string(" (") + (k.system ? k.system : "unknown") + ")";
    if (k.legacyForm) line += ", uuid form";
    // An absent list prints nothing, while a present but empty one prints "0 key IDs".
    if (k.keyIds) line += ", " + std::to_string(k.keyIds->size()) + (k.keyIds->size() == 1 ? " key ID" : " key IDs");
    if (k.dataSize) line += ", " + std::to_string(*k.dataSize) + " bytes";
    if (k.truncated) line += ", cut short";
    return line + "\n";
}

// "senc, saiz, saio": the per-sample encryption boxes found.
std::string SampleInfoText(const SampleInfoBoxes& b) {
    // Each piece checks whether the text is still empty to decide on a comma, so no particular box
    // has to be there. With no boxes the result is empty, which is why both callers test Any()
    // first.
    std::string text;
    for (const char* form : SampleInfoForms(b)) text += (text.empty() ? "" : ", ") + std::string(form);
    if (b.saiz) text += text.empty() ? "saiz" : ", saiz";
    if (b.saio) text += text.empty() ? "saio" : ", saio";
    return text;
}

// Finds the fragment summary by track ID. Null means that the track has no ID or that no summary
// matches it. The pointer leads into the report's own list, so it holds only while that list lives
// unchanged.
const TrackSampleEncryption* FragmentsOf(const ProtectionReport& r, const TrackReport& t) {
    if (!t.trackId) return nullptr;
    for (const TrackSampleEncryption& f : r.fragments.byTrack) {
        if (f.trackId == *t.trackId) return &f;
    }
    return nullptr;
}

// The lines of a track below its entries: where its per-sample information sits in its own
// sample table, and the key IDs of its seig sample groups.
std::string TrackLines(const ProtectionReport& r, const TrackReport& t) {
    std::string out;
    if (t.ipmpDescriptors > 0) {
        out += "  " + TrackName(t) + ": " + std::to_string(t.ipmpDescriptors) +
               (t.ipmpDescriptors == 1 ? " IPMP descriptor" : " IPMP descriptors") +
               " in its object descriptor stream\n";
    }
    if (t.sampleInfo.Any())
        out += "  " + TrackName(t) + ": per-sample information in stbl: " + SampleInfoText(t.sampleInfo) + "\n";
    // The key IDs come from the fragment summary, so a track without an ID gets no such line.
    const TrackSampleEncryption* f = FragmentsOf(r, t);
    if (f && !f->seigKeyIds.empty()) {
        std::string ids;
        for (std::string_view id : f->seigKeyIds) ids += (ids.empty() ? "" : ", ") + std::string(id);
        out += "  " + TrackName(t) + ": seig key IDs " + ids + "\n";
    }
    return out;
}

// "fragments: 2, 2 with sample encryption; track 1: 2 senc, saiz, saio; track 2: 1 uuid"
std::string FragmentsLine(const FragmentReport& f) {
    std::string line = "  fragments: " + std::to_string(f.count) + ", " + std::to_string(f.withSampleEncryption) +
                       " with sample encryption";
    for (const TrackSampleEncryption& t : f.byTrack) {
        // A track without these boxes is left out here; TrackLines can still print its seig key
        // IDs.
        if (!t.boxes.Any()) continue;
        line +=
            "; track " + std::to_string(t.trackId) + ": " + std::to_string(t.fragments) + " " + SampleInfoText(t.boxes);
    }
    return line + "\n";
}

// Where the judge's verdict and the report part: the verdict reads only the first entry of a
// video or sound track and knows only 'drms'. A protected file with verdict 0 is said once.
std::vector<std::string> Disagreements(const ScanResult& status, const ProtectionReport& r) {
    const int verdict = status.verdict;
    std::vector<std::string> notes;
    // Set by any judged track, not just the first, and compared with the verdict once all tracks
    // have been seen.
    bool drmsFirst = false;
    for (const TrackReport& t : r.tracks) {
        if (t.entries.empty()) continue;
        const bool judged = JudgedHandler(t.handlerType);
        if (judged && t.entries[0].format == kDrms) drmsFirst = true;
        for (const SampleEntryReport& e : t.entries) {
            // The handler is tested first, so a 'drms' entry at position 2 of an unjudged track
            // gets one note, about the handler.
            if (e.format == kDrms && !judged) {
                notes.push_back(TrackName(t) +
                                " has a 'drms' entry, but the verdict reads only video and sound tracks");
            } else if (e.format == kDrms && e.index > 1) {
                notes.push_back(TrackName(t) + " has a 'drms' entry at position " + std::to_string(e.index) +
                                ", but the verdict reads only the first entry");
            }
        }
    }
    if (verdict == 0 && drmsFirst) {
        notes.push_back(
            "a video or sound track's first entry is 'drms', but the verdict is 0 (the parse failed, or "
            "the entry's decoder configuration names another format)");
    } else if (verdict == 1 && !drmsFirst) {
        notes.push_back("the verdict is 1, but no video or sound track here has 'drms' as its first entry");
    }
    if (status.status == FileStatus::kProtected && verdict == 0) {
        notes.push_back("protected, but the verdict is 0: the library's answer is 1 only for a 'drms' entry");
    }
    return notes;
}

// What the report finds odd in a track: boxes after its declared entries, and protection that
// needs per-sample information the file does not hold.
std::vector<std::string> TrackNotes(const ProtectionReport& r) {
    std::vector<std::string> notes;
    for (const TrackReport& t : r.tracks) {
        if (t.boxesPastEntryCount > 0) {
            const bool one = t.boxesPastEntryCount == 1;
            notes.push_back(TrackName(t) + ": " + std::to_string(t.boxesPastEntryCount) +
                            (one ? " box follows" : " boxes follow") + " the entries its sample description declares" +
                            (one ? ", and is not read as an entry" : ", and are not read as entries"));
        }
        if (LacksSampleInfo(r, t)) {
            notes.push_back(TrackName(t) +
                            " is protected, but this file holds no per-sample encryption information for it: no "
                            "senc, senC, saiz, saio or uuid box in its sample table or its fragments");
        }
    }
    return notes;
}

}  // namespace

std::string ProtectionAsText(std::string_view path, const ScanResult& status, const ProtectionReport& r) {
    std::string out;
    AppendTextLine(out, path, status);
    // The status line already gives the reason, and the report is not consulted.
    if (status.status == FileStatus::kUnreadable) return out;
    for (const TrackReport& t : r.tracks) {
        for (const SampleEntryReport& e : t.entries) {
            if (e.isProtected) out += EntryLine(t, e);
        }
        // Outside the entry loop, so a track without protected entries still gets these lines.
        out += TrackLines(r, t);
    }
    if (r.iodsIpmpDescriptors > 0) {
        out += "  iods: " + std::to_string(r.iodsIpmpDescriptors) +
               (r.iodsIpmpDescriptors == 1 ? " IPMP descriptor\n" : " IPMP descriptors\n");
    }
    for (const KeySystemReport& k : r.psshs) out += KeySystemLine(k);
    // Either condition is enough: three fragments without encryption still give "fragments: 3, 0
    // with sample encryption".
    if (r.fragments.count > 0 || !r.fragments.byTrack.empty()) out += FragmentsLine(r.fragments);
    for (const std::string& note : Disagreements(status, r)) out += "  note: " + note + "\n";
    for (const std::string& note : TrackNotes(r)) out += "  note: " + note + "\n";
    // A box cut short and a report that stopped growing are separate facts, so both notes may
    // appear.
    if (r.truncated) {
        out += "  note: " + EscapeForLine(r.truncatedAt) +
               " is cut short, and what it held past the cut is not in this report\n";
    }
    if (r.incomplete)
        out +=
            "  note: the report stopped growing (its item limit, or memory ran out); it holds what was read before\n";
    return out;
}
