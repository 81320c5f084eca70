// tarvix protection: which tracks are protected, by which scheme and key, for which key systems,
// and where the judge's verdict and the file disagree.
#include <cstdio>
#include <string>
#include <vector>
#include "Commands.h"
#include "FileIO.h"
#include "FileStatus.h"
#include "FourCC.h"
#include "JsonWriter.h"
#include "ProtectionReport.h"
#include "ScanFormat.h"
#include "Schemas.h"
#include "TextEscape.h"
#include "ToolCommon.h"

namespace {
const char kProtectionHelp[] =
    "Usage: tarvix protection [--json] FILE...\n"
    "\n"
    "Reports the protection of each file: every sample entry of every track with its scheme,\n"
    "original format, key ID, IV and pattern, every key system box (pssh) in the movie and in\n"
    "the movie fragments, and how many fragments carry sample encryption data. Each report\n"
    "starts with the file's line, as judge and scan write it; notes point out where the verdict\n"
    "and the report part.\n"
    "\n" TARVIX_STATUS_HELP
    "\n"
    "Options:\n"
    "  --json    one JSON object per file per line (JSON Lines)\n" TARVIX_EXIT_HELP;

constexpr uint32_t kDrms = fourcc::drms;

bool JudgedHandler(uint32_t handler) { return handler == fourcc::vide || handler == fourcc::soun; }

template <typename T, typename F>
void Optional(JsonWriter& j, const char* key, const std::optional<T>& v, F write) {
    j.Key(key);
    if (v) {
        write(*v);
    } else {
        j.Null();
    }
}

void CodeValue(JsonWriter& j, uint32_t code) {
    if (code == 0) {
        j.Null();
    } else {
        j.String(FourCCToText(code));
    }
}

void ProtectionJson(JsonWriter& j, const EntryProtection& p) {
    auto code = [&](uint32_t v) { j.String(FourCCToText(v)); };
    auto number = [&](uint32_t v) { j.UInt(v); };
    auto text = [&](const std::string& v) { j.String(v); };
    j.BeginObject();
    j.Key("sinfCount");
    j.UInt(p.sinfCount);
    Optional(j, "originalFormat", p.originalFormat, code);
    Optional(j, "scheme", p.scheme, code);
    Optional(j, "schemeVersion", p.schemeVersion, number);
    Optional(j, "schemeUri", p.schemeUri, [&](const std::string& v) { j.String(LossyUtf8(v)); });
    Optional(j, "isProtected", p.isProtected, number);
    Optional(j, "algorithmId", p.algorithmId, number);
    j.Key("algorithm");
    const char* algorithm = p.algorithmId ? TrackEncryptionAlgorithmName(*p.algorithmId) : nullptr;
    if (algorithm) {
        j.String(algorithm);
    } else {
        j.Null();
    }
    Optional(j, "perSampleIvSize", p.perSampleIvSize, number);
    Optional(j, "keyId", p.keyId, text);
    Optional(j, "constantIv", p.constantIv, text);
    Optional(j, "cryptByteBlock", p.cryptByteBlock, number);
    Optional(j, "skipByteBlock", p.skipByteBlock, number);
    Optional(j, "keyIndex", p.keyIndex, number);
    Optional(j, "accountFieldsPresent", p.accountFieldsPresent, [&](bool v) { j.Bool(v); });
    j.EndObject();
}

// The kinds of per-sample encryption boxes found, as their types ("uuid" for the older form).
std::vector<const char*> SampleInfoForms(const SampleInfoBoxes& b) {
    std::vector<const char*> forms;
    if (b.senc) forms.push_back("senc");
    if (b.sencAlt) forms.push_back("senC");
    if (b.uuidForm) forms.push_back("uuid");
    return forms;
}

void SampleInfoJson(JsonWriter& j, const SampleInfoBoxes& b) {
    j.BeginObject();
    j.Key("forms");
    j.BeginArray();
    for (const char* form : SampleInfoForms(b)) j.String(form);
    j.EndArray();
    j.Key("saiz");
    j.Bool(b.saiz);
    j.Key("saio");
    j.Bool(b.saio);
    j.EndObject();
}

std::string ReportJson(const std::string& path, const ScanResult& status, const ProtectionReport& r) {
    JsonWriter j;
    j.BeginObject();
    j.Key("schema");
    j.Int(kProtectionSchema);
    WriteStatusKeys(j, path, status);
    j.Key("tracks");
    j.BeginArray();
    for (const TrackReport& t : r.tracks) {
        j.BeginObject();
        Optional(j, "trackId", t.trackId, [&](uint32_t v) { j.UInt(v); });
        j.Key("handlerType");
        CodeValue(j, t.handlerType);
        j.Key("entries");
        j.BeginArray();
        for (const SampleEntryReport& e : t.entries) {
            j.BeginObject();
            j.Key("index");
            j.UInt(e.index);
            j.Key("format");
            j.String(FourCCToText(e.format));
            j.Key("protection");
            if (e.isProtected) {
                ProtectionJson(j, e.protection);
            } else {
                j.Null();
            }
            if (e.truncated) {
                j.Key("truncated");
                j.Bool(true);
            }
            j.EndObject();
        }
        j.EndArray();
        j.Key("sampleInfo");
        if (t.sampleInfo.Any()) {
            SampleInfoJson(j, t.sampleInfo);
        } else {
            j.Null();
        }
        if (t.boxesPastEntryCount > 0) {
            j.Key("boxesPastEntryCount");
            j.UInt(t.boxesPastEntryCount);
        }
        if (t.ipmpDescriptors > 0) {
            j.Key("ipmpDescriptors");
            j.UInt(t.ipmpDescriptors);
        }
        if (t.truncated) {
            j.Key("truncated");
            j.Bool(true);
        }
        j.EndObject();
    }
    j.EndArray();
    j.Key("psshs");
    j.BeginArray();
    for (const KeySystemReport& k : r.psshs) {
        j.BeginObject();
        j.Key("systemId");
        if (k.systemId.empty()) {
            j.Null();
        } else {
            j.String(k.systemId);
        }
        j.Key("system");
        if (k.system) {
            j.String(k.system);
        } else {
            j.Null();
        }
        j.Key("form");
        j.String(k.legacyForm ? "uuid" : "pssh");
        j.Key("version");
        j.UInt(k.version);
        Optional(j, "keyIds", k.keyIds, [&](const std::vector<std::string>& ids) {
            j.BeginArray();
            for (const std::string& id : ids) j.String(id);
            j.EndArray();
        });
        Optional(j, "dataSize", k.dataSize, [&](uint32_t v) { j.UInt(v); });
        j.Key("location");
        j.String(k.location == BoxLocation::kMovie ? "moov" : "moof");
        j.Key("fragment");
        if (k.location == BoxLocation::kFragment) {
            j.UInt(k.fragment);
        } else {
            j.Null();
        }
        if (k.truncated) {
            j.Key("truncated");
            j.Bool(true);
        }
        j.EndObject();
    }
    j.EndArray();
    j.Key("fragments");
    j.BeginObject();
    j.Key("count");
    j.UInt(r.fragments.count);
    j.Key("withSampleEncryption");
    j.UInt(r.fragments.withSampleEncryption);
    j.Key("sampleEncryptionByTrack");
    j.BeginArray();
    for (const TrackSampleEncryption& t : r.fragments.byTrack) {
        j.BeginObject();
        j.Key("trackId");
        j.UInt(t.trackId);
        j.Key("fragments");
        j.UInt(t.fragments);
        j.Key("sampleInfo");
        SampleInfoJson(j, t.boxes);
        j.Key("seigKeyIds");
        j.BeginArray();
        for (const std::string& id : t.seigKeyIds) j.String(id);
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    if (r.iodsIpmpDescriptors > 0) {
        j.Key("iodsIpmpDescriptors");
        j.UInt(r.iodsIpmpDescriptors);
    }
    if (r.truncated) {
        j.Key("truncated");
        j.Bool(true);
        j.Key("truncatedAt");
        j.String(LossyUtf8(r.truncatedAt));
    }
    if (r.incomplete) {
        j.Key("incomplete");
        j.Bool(true);
    }
    j.EndObject();
    return j.Text() + "\n";
}

std::string CodeForLine(uint32_t code) { return code ? EscapeForLine(FourCCToText(code)) : "-"; }

std::string TrackName(const TrackReport& t) {
    return "track " + (t.trackId ? std::to_string(*t.trackId) : std::string("?")) + " " + CodeForLine(t.handlerType);
}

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
    if (p.schemeUri) line += ", URI " + EscapeForLine(LossyUtf8(*p.schemeUri));
    if (p.algorithmId) {
        const char* name = TrackEncryptionAlgorithmName(*p.algorithmId);
        line += ", algorithm " + (name ? std::string(name) : std::to_string(*p.algorithmId));
    }
    if (p.keyId) line += ", key " + *p.keyId;
    if (p.keyIndex) line += ", key index " + std::to_string(*p.keyIndex);
    if (p.perSampleIvSize && *p.perSampleIvSize > 0) line += ", IV " + std::to_string(*p.perSampleIvSize) + " bytes";
    if (p.constantIv) {
        line += ", constant IV " + *p.constantIv + " (" + std::to_string(p.constantIv->size() / 2) + " bytes)";
    }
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
    line += ": " + (k.systemId.empty() ? std::string("?") : k.systemId);
    line += std::string(" (") + (k.system ? k.system : "unknown") + ")";
    if (k.legacyForm) line += ", uuid form";
    if (k.keyIds) line += ", " + std::to_string(k.keyIds->size()) + (k.keyIds->size() == 1 ? " key ID" : " key IDs");
    if (k.dataSize) line += ", " + std::to_string(*k.dataSize) + " bytes";
    if (k.truncated) line += ", cut short";
    return line + "\n";
}

// "senc, saiz, saio": the per-sample encryption boxes found.
std::string SampleInfoText(const SampleInfoBoxes& b) {
    std::string text;
    for (const char* form : SampleInfoForms(b)) text += (text.empty() ? "" : ", ") + std::string(form);
    if (b.saiz) text += text.empty() ? "saiz" : ", saiz";
    if (b.saio) text += text.empty() ? "saio" : ", saio";
    return text;
}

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
    const TrackSampleEncryption* f = FragmentsOf(r, t);
    if (f && !f->seigKeyIds.empty()) {
        std::string ids;
        for (const std::string& id : f->seigKeyIds) ids += (ids.empty() ? "" : ", ") + id;
        out += "  " + TrackName(t) + ": seig key IDs " + ids + "\n";
    }
    return out;
}

// "fragments: 2, 2 with sample encryption; track 1: 2 senc, saiz, saio; track 2: 1 uuid"
std::string FragmentsLine(const FragmentReport& f) {
    std::string line = "  fragments: " + std::to_string(f.count) + ", " + std::to_string(f.withSampleEncryption) +
                       " with sample encryption";
    for (const TrackSampleEncryption& t : f.byTrack) {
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
    bool drmsFirst = false;
    for (const TrackReport& t : r.tracks) {
        if (t.entries.empty()) continue;
        const bool judged = JudgedHandler(t.handlerType);
        if (judged && t.entries[0].format == kDrms) drmsFirst = true;
        for (const SampleEntryReport& e : t.entries) {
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

std::string ReportText(const std::string& path, const ScanResult& status, const ProtectionReport& r) {
    std::string out;
    AppendTextLine(out, path, status);
    if (status.status == FileStatus::kUnreadable) return out;
    for (const TrackReport& t : r.tracks) {
        for (const SampleEntryReport& e : t.entries) {
            if (e.isProtected) out += EntryLine(t, e);
        }
        out += TrackLines(r, t);
    }
    if (r.iodsIpmpDescriptors > 0) {
        out += "  iods: " + std::to_string(r.iodsIpmpDescriptors) +
               (r.iodsIpmpDescriptors == 1 ? " IPMP descriptor\n" : " IPMP descriptors\n");
    }
    for (const KeySystemReport& k : r.psshs) out += KeySystemLine(k);
    if (r.fragments.count > 0 || !r.fragments.byTrack.empty()) out += FragmentsLine(r.fragments);
    for (const std::string& note : Disagreements(status, r)) out += "  note: " + note + "\n";
    for (const std::string& note : TrackNotes(r)) out += "  note: " + note + "\n";
    if (r.truncated) {
        out += "  note: " + EscapeForLine(r.truncatedAt) +
               " is cut short, and what it held past the cut is not in this report\n";
    }
    if (r.incomplete)
        out +=
            "  note: the report stopped growing (its item limit, or memory ran out); it holds what was read before\n";
    return out;
}
}  // namespace

int RunProtection(int argc, char** argv) {
    FileCommandArgs args;
    if (int exit = ParseFileCommandArgs(argc, argv, "protection", kProtectionHelp, args); exit >= 0) return exit;
    const bool json = args.json;
    const std::vector<std::string>& files = args.files;
    bool anyProtected = false;
    if (files.empty()) return UsageError("protection needs at least one FILE", "protection");

    std::vector<std::string> log;
    CollectLogInto(&log);  // the parser's diagnostics have no place in this report
    int status = kExitOk;
    for (const std::string& path : files) {
        ProtectionReport report;
        FileJudgement judgement;
        JudgeFile(path.c_str(), judgement, &report);
        const ScanResult result = ResultOf(judgement);
        if (result.status == FileStatus::kProtected) anyProtected = true;
        if (result.status == FileStatus::kUnreadable) {
            ReportOpenFailure(path, result.error);
            status = kExitFileError;
        }
        const std::string text = json ? ReportJson(path, result, report) : ReportText(path, result, report);
        WriteStandardOutputNow(text);  // a failure is reported when the command ends
    }
    CollectLogInto(nullptr);
    return ExitStatusFor(status, anyProtected, args.exitProtected);
}
