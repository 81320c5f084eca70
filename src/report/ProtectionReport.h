#pragma once
// What a file says about its protection: every sample entry of every track with the protection
// boxes it carries, every key system box, and the sample encryption of the movie fragments.
// A reader of its own, apart from the judge's parse: the verdict does not come from here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "BudgetList.h"

class mmStreamReader;

// The report's lists and texts are BudgetList and BudgetText: they take their memory as the parse's
// tables do, under its budget, and read like std::vector and std::string_view.

// The protection an entry carries, from its first protection-info box. A field the file does not
// hold stays empty. FourCC values are as read with ReadU32LE (first character in the low byte).
struct EntryProtection {
    uint32_t sinfCount = 0;  // protection-info boxes in the entry; only the first is read
    std::optional<uint32_t> originalFormat;
    std::optional<uint32_t> scheme;
    std::optional<uint32_t> schemeVersion;
    std::optional<BudgetText> schemeUri;  // the bytes as the file holds them, up to the first 0
    std::optional<uint32_t> isProtected;
    // The algorithm ID of the older uuid track encryption box: 0 none, 1 AES-CTR, 2 AES-CBC.
    std::optional<uint32_t> algorithmId;
    std::optional<uint32_t> perSampleIvSize;
    std::optional<BudgetText> keyId;       // 32 lower-case hex digits
    std::optional<BudgetText> constantIv;  // lower-case hex
    std::optional<uint32_t> cryptByteBlock;
    std::optional<uint32_t> skipByteBlock;
    // Store protection: the key index, and only whether the purchaser's fields are there. Their
    // contents are never read into the report.
    std::optional<uint32_t> keyIndex;
    std::optional<bool> accountFieldsPresent;
};

struct SampleEntryReport {
    uint32_t index = 0;  // 1-based position in its sample description
    uint32_t format = 0;
    bool isProtected = false;    // a protected format, or a protection-info box inside
    bool truncated = false;      // the entry or one of its protection boxes is cut short
    EntryProtection protection;  // meaningful only when isProtected
};
// Each item of the report's lists counts its size in a 64-bit build on every build, so that a
// report runs out of the parse's budget on the same input everywhere.
template <>
struct BudgetBytes<SampleEntryReport> {
    static constexpr size_t value = 200;
};
static_assert(sizeof(void*) != 8 || sizeof(SampleEntryReport) == BudgetBytes<SampleEntryReport>::value,
              "its 64-bit size");

// The boxes that carry per-sample encryption information: the sample encryption box (`senc`,
// also written `senC`, or the older uuid form) and the auxiliary information sizes and offsets.
struct SampleInfoBoxes {
    bool senc = false;
    bool sencAlt = false;   // the `senC` spelling
    bool uuidForm = false;  // the older uuid form of the sample encryption box
    bool saiz = false;
    bool saio = false;

    bool Encryption() const { return senc || sencAlt || uuidForm; }
    bool Any() const { return Encryption() || saiz || saio; }
    void Add(const SampleInfoBoxes& o) {
        senc |= o.senc;
        sencAlt |= o.sencAlt;
        uuidForm |= o.uuidForm;
        saiz |= o.saiz;
        saio |= o.saio;
    }
};

struct TrackReport {
    std::optional<uint32_t> trackId;        // empty when the track has no readable header
    uint32_t handlerType = 0;               // 0 when the track has no media handler
    BudgetList<SampleEntryReport> entries;  // as many as its sample description declares and holds
    // The track box, or a box on the way to its sample description, is cut short, or the
    // description declares more entries than it holds.
    bool truncated = false;
    uint32_t boxesPastEntryCount = 0;  // boxes in the sample description after its declared entries
    SampleInfoBoxes sampleInfo;        // in the track's own sample table
    // An object descriptor stream (handler odsm): the IPMP descriptors and pointers its samples hold.
    uint32_t ipmpDescriptors = 0;
};
template <>
struct BudgetBytes<TrackReport> {
    static constexpr size_t value = 64;
};
static_assert(sizeof(void*) != 8 || sizeof(TrackReport) == BudgetBytes<TrackReport>::value, "its 64-bit size");

enum class BoxLocation { kMovie, kFragment };

struct KeySystemReport {
    BudgetText systemId;           // lower-case UUID with dashes
    const char* system = nullptr;  // the system's common name, or null when not known
    uint32_t version = 0;
    bool legacyForm = false;                       // the older uuid box form
    std::optional<BudgetList<BudgetText>> keyIds;  // version 1 and up: hex key IDs
    std::optional<uint32_t> dataSize;
    BoxLocation location = BoxLocation::kMovie;
    uint32_t fragment = 0;  // 1-based movie fragment number when location is kFragment
    bool truncated = false;
};
template <>
struct BudgetBytes<KeySystemReport> {
    static constexpr size_t value = 96;
};
static_assert(sizeof(void*) != 8 || sizeof(KeySystemReport) == BudgetBytes<KeySystemReport>::value, "its 64-bit size");

struct TrackSampleEncryption {
    uint32_t trackId = 0;
    uint32_t fragments = 0;             // movie fragments holding sample encryption data for it
    SampleInfoBoxes boxes;              // which of those boxes its track fragments hold
    BudgetList<BudgetText> seigKeyIds;  // distinct key IDs of its seig sample groups, in file order
};
template <>
struct BudgetBytes<TrackSampleEncryption> {
    static constexpr size_t value = 40;
};
static_assert(sizeof(void*) != 8 || sizeof(TrackSampleEncryption) == BudgetBytes<TrackSampleEncryption>::value,
              "its 64-bit size");

struct FragmentReport {
    uint32_t count = 0;
    uint32_t withSampleEncryption = 0;
    BudgetList<TrackSampleEncryption> byTrack;  // sorted by track ID
};

struct ProtectionReport {
    BudgetList<TrackReport> tracks;  // in file order
    BudgetList<KeySystemReport> psshs;
    FragmentReport fragments;
    // The report stopped growing (at its item limit, or when memory ran out): what was read
    // before stays.
    bool incomplete = false;
    // A box is cut short (by the end of the file or by its parent), so what it held past the cut
    // is missing: `truncatedAt` is the path of the innermost such box, as "moov/trak[2]/mdia" (a
    // type's index among its siblings of that type, from 2 on).
    bool truncated = false;
    BudgetText truncatedAt;
    // IPMP descriptors, pointers and tool lists in the movie's initial object descriptor (iods).
    uint32_t iodsIpmpDescriptors = 0;

    bool AnyProtected() const;
    // Protection signalled outside the sample entries: IPMP descriptors in the initial object
    // descriptor or in an object descriptor stream. Its scheme is written "ipmp".
    bool SignalsIpmp() const;
    // Whether the file counts as protected: a video or sound track has a protected sample entry,
    // or IPMP is signalled in a file that has a video or sound track.
    bool ProtectsMedia() const;
    // Sorted distinct scheme types of what makes ProtectsMedia true, as ProtectionSchemes writes
    // them ("unknown" where an entry names none, "ipmp" for IPMP).
    std::vector<std::string> MediaSchemes() const;
    // The same into `schemes`, without exceptions; false when memory ran out (`schemes` then holds
    // those that found room, sorted and distinct).
    bool MediaSchemesInto(BudgetList<BudgetText>& schemes) const;
};

// Reads the report of the whole stream, from its start. Never throws.
void ReadProtectionReport(mmStreamReader* reader, ProtectionReport& report);
// Opens a path in the system's own form (bytes on POSIX) and reads its report. False when the
// file cannot be opened; `openError` then holds the errno (see FileIO.h's OpenErrorText).
bool ReadProtectionReportFile(const char* nativePath, ProtectionReport& report, int& openError);

// Sorted distinct scheme types of the protected entries, each as its four characters in UTF-8
// (each byte taken as the code point of the same value); "unknown" where an entry has no scheme,
// and "ipmp" where IPMP is signalled.
std::vector<std::string> ProtectionSchemes(const ProtectionReport& report);

// A FourCC as its four characters in UTF-8, none dropped (a 0 byte stays U+0000).
std::string FourCCToText(uint32_t code);

// The name of an algorithm ID of the older uuid track encryption box ("none", "AES-CTR",
// "AES-CBC"), or null for another value.
const char* TrackEncryptionAlgorithmName(uint32_t algorithmId);
// A scheme's version as its scheme defines it: major.minor (the high and the low 16 bits) for the
// common encryption schemes and piff, which define it so, else the integer in decimal.
std::string SchemeVersionText(uint32_t scheme, uint32_t version);
// Whether a protected entry's scheme keeps per-sample encryption information (IVs, subsample
// ranges) in sample encryption or auxiliary information boxes: the common encryption schemes and piff.
bool SchemeUsesSampleInfo(uint32_t scheme);
// Whether a track is protected under such a scheme (and encrypted by default) while the file holds
// no per-sample encryption information for it: none in its sample table, none in its fragments.
bool LacksSampleInfo(const ProtectionReport& report, const TrackReport& track);
