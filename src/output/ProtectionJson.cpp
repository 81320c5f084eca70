/*
 * Builds the protection report of one file as a single JSON object, in one pass over data that has
 * already been gathered. It goes from the status keys to the tracks with their sample entries,
 * then the key system boxes, then the fragments, and ends with the flags for the whole report. Two
 * conventions for missing data run through it: descriptive keys stay in place with null as their
 * value, while "truncated", "incomplete" and some counters appear only when set or above zero. A
 * reader must therefore take a missing flag as false.
 */
#include "ProtectionJson.h"
#include <optional>
#include "JsonWriter.h"
#include "Schemas.h"
#include "TextEscape.h"

// The kinds of per-sample encryption boxes found, as their types ("uuid" for the older form).
std::vector<const char*> SampleInfoForms(const SampleInfoBoxes& b) {
    // More than one kind can be present, so the result is a list in fixed order, empty when there
    // is none. The pointers are string literals and stay valid after the vector is gone.
    std::vector<const char*> forms;
    if (b.senc) forms.push_back("senc");
    if (b.sencAlt) forms.push_back("senC");
    if (b.uuidForm) forms.push_back("uuid");
    return forms;
}

namespace {
// Writes the key even when there is no value, so a stored 0 (written 0) stays distinct from an
// unknown one (written null). `write` must emit exactly one value, because the key is already out
// and waits for it.
template <typename T, typename F>
void Optional(JsonWriter& j, const char* key, const std::optional<T>& v, F write) {
    j.Key(key);
    if (v) {
        write(*v);
    } else {
        j.Null();
    }
}

// For plain codes that have no optional around them: here 0 itself stands for "none".
void CodeValue(JsonWriter& j, uint32_t code) {
    if (code == 0) {
        j.Null();
    } else {
        j.String(FourCCToText(code));
    }
}

void ProtectionJson(JsonWriter& j, const EntryProtection& p) {
    // These writers hold `j` by reference and are used only during this call. Unlike CodeValue,
    // `code` does not turn a present zero into null; only an absent optional gives null.
    auto code = [&](uint32_t v) { j.String(FourCCToText(v)); };
    auto number = [&](uint32_t v) { j.UInt(v); };
    auto text = [&](std::string_view v) { j.String(v); };
    j.BeginObject();
    j.Key("sinfCount");
    j.UInt(p.sinfCount);
    Optional(j, "originalFormat", p.originalFormat, code);
    Optional(j, "scheme", p.scheme, code);
    Optional(j, "schemeVersion", p.schemeVersion, number);
    // The writer takes only valid UTF-8, so this text goes through LossyUtf8 first, while the key
    // ID and the constant IV are written as they stand.
    Optional(j, "schemeUri", p.schemeUri, [&](std::string_view v) { j.String(LossyUtf8(v)); });
    Optional(j, "isProtected", p.isProtected, number);
    Optional(j, "algorithmId", p.algorithmId, number);
    j.Key("algorithm");
    // The name is null both when there is no ID and when the lookup has no name for it;
    // "algorithmId" above tells the two cases apart.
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

// Used for a track's own boxes and for those of its fragments, so a change here alters both places
// in the output.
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

}  // namespace

std::string ProtectionAsJson(std::string_view path, const ScanResult& status, const ProtectionReport& r) {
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
            // Null marks an entry that is not protected. A protected entry whose details are
            // unknown still gets an object, with nulls inside it.
            if (e.isProtected) {
                ProtectionJson(j, e.protection);
            } else {
                j.Null();
            }
            // Concerns this one entry; the track, each key system box and the whole report carry
            // flags of their own.
            if (e.truncated) {
                j.Key("truncated");
                j.Bool(true);
            }
            j.EndObject();
        }
        j.EndArray();
        j.Key("sampleInfo");
        // A track without such boxes gets null here, whereas the fragment list below writes the
        // object in any case, with empty forms and false flags.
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
        // The writer would accept an empty string, but null says plainly that there is no ID.
        if (k.systemId.empty()) {
            j.Null();
        } else {
            j.String(k.systemId);
        }
        j.Key("system");
        // A null pointer means that no name is given for the system; the ID above still identifies
        // it.
        if (k.system) {
            j.String(k.system);
        } else {
            j.Null();
        }
        j.Key("form");
        j.String(k.legacyForm ? "uuid" : "pssh");
        j.Key("version");
        j.UInt(k.version);
        // Absent key IDs give null and a present but empty list gives [], so the two remain
        // distinct.
        Optional(j, "keyIds", k.keyIds, [&](const BudgetList<BudgetText>& ids) {
            j.BeginArray();
            for (std::string_view id : ids) j.String(id);
            j.EndArray();
        });
        Optional(j, "dataSize", k.dataSize, [&](uint32_t v) { j.UInt(v); });
        j.Key("location");
        j.String(k.location == BoxLocation::kMovie ? "moov" : "moof");
        j.Key("fragment");
        // The number has a meaning only for a box in a fragment; for one in moov it is replaced by
        // null so that it is not taken for a position.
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
    // Written even for a file without fragments, with its counts and an empty list, so readers can
    // rely on the object being there.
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
        for (std::string_view id : t.seigKeyIds) j.String(id);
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
        // Comes only together with the flag. The location passes through LossyUtf8 because the
        // writer needs valid UTF-8.
        j.Key("truncatedAt");
        j.String(LossyUtf8(r.truncatedAt));
    }
    // Independent of "truncated": either flag can appear without the other.
    if (r.incomplete) {
        j.Key("incomplete");
        j.Bool(true);
    }
    j.EndObject();
    return j.Text();
}
