// Runs the whole parse on arbitrary bytes: the top-level walk, every box parser, the fragment
// merge and the verdict. The bytes are served as a file from memory (memfd), so the real file
// reader is what reads them. The protection report reads every input too, through the file
// reader and through the memory reader.
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Log.h"
#include "Mp4FileParser.h"
#include "ParseContext.h"
#include "ProtectionReport.h"
#include "Utf.h"
#include "Verdict.h"
#include "mmBufReader.h"
#include "tarvix.h"

namespace {

int g_fd = -1;
std::u16string g_path;

void DropLog(const char16_t*) {}

// Touches every field of a record, and every byte a field claims to own, so that a size that
// disagrees with its buffer shows. One toucher per kind of the record's field list.
uint64_t TouchBytes(const void* bytes, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<const uint8_t*>(bytes)[i];
    return sum;
}
template <typename T>
uint64_t TouchNumber(T v) {
    return static_cast<uint64_t>(v);
}
uint64_t TouchUnsigned(uint64_t v, const TrackInfo&) { return TouchNumber(v); }
uint64_t TouchSigned(int64_t v, const TrackInfo&) { return TouchNumber(v); }
uint64_t TouchCode(FourCC v, const TrackInfo&) { return TouchNumber(v); }
uint64_t TouchFixed16(uint64_t v, const TrackInfo&) { return TouchNumber(v); }
uint64_t TouchFixed8(uint64_t v, const TrackInfo&) { return TouchNumber(v); }
uint64_t TouchLanguage(uint64_t v, const TrackInfo&) { return TouchNumber(v); }
uint64_t TouchBytes(const CompressorName& v, const TrackInfo&) { return TouchBytes(v, sizeof v); }
uint64_t TouchConfig(const uint8_t* v, const TrackInfo& t) {
    if (!v && t.decoderConfigSize != 0) std::abort();
    return v ? TouchBytes(v, t.decoderConfigSize) : 0;
}
template <typename T>
uint64_t TouchList(const GrowArray<T>& list, const TrackInfo&) {
    uint64_t sum = 0;
    for (const T& e : list) sum += TouchBytes(&e, sizeof e);
    return sum;
}

uint64_t TouchRecord(const TrackInfo& t) {
    uint64_t sum = 0;
#define TARVIX_TOUCH_FIELD(kind, type, name) sum += Touch##kind(t.name, t);
    TARVIX_TRACK_FIELDS(TARVIX_TOUCH_FIELD)
#undef TARVIX_TOUCH_FIELD
    return sum;
}

// Touches every string of a report, and checks what the report promises about its own values.
uint64_t TouchReport(const ProtectionReport& r) {
    uint64_t sum = 0;
    auto chars = [&](std::string_view s) {
        for (char c : s) sum += static_cast<unsigned char>(c);
    };
    auto text = [&](const std::optional<BudgetText>& s) {
        if (s) chars(*s);
    };
    for (const TrackReport& t : r.tracks) {
        for (const SampleEntryReport& e : t.entries) {
            const EntryProtection& p = e.protection;
            text(p.schemeUri);
            text(p.constantIv);
            text(p.keyId);
            if (p.keyId && p.keyId->size() != 32) std::abort();
            if (!e.isProtected && p.sinfCount != 0) std::abort();
        }
    }
    for (const KeySystemReport& k : r.psshs) {
        for (char c : k.systemId) sum += static_cast<unsigned char>(c);
        if (!k.systemId.empty() && k.systemId.size() != 36) std::abort();
        if (k.keyIds) {
            for (std::string_view id : *k.keyIds) chars(id);
        }
    }
    for (const TrackSampleEncryption& t : r.fragments.byTrack) {
        if (t.fragments > r.fragments.count) std::abort();
    }
    if (r.fragments.withSampleEncryption > r.fragments.count) std::abort();
    for (const std::string& s : ProtectionSchemes(r)) sum += s.size();
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fd = memfd_create("tarvix-fuzz", 0);
    if (g_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = Utf8ToUtf16("/proc/self/fd/" + std::to_string(g_fd));
    SetLogSink(DropLog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

    Mp4FileParser parser;
    int parsed = parser.ParseFile(g_path.c_str());
    volatile uint64_t sink = 0;
    if (parser.context) {
        for (const TrackInfo* t : parser.context->tracks) sink = sink + TouchRecord(*t);
    }
    int32_t verdict = parsed ? ProtectedTrackVerdict(parser.context) : 0;
    parser.Close();

    // The export must agree with the parser it wraps, and answer only 0 or 1.
    int32_t exported = JudgeMP4HaveDRM(reinterpret_cast<const TarvixPathChar*>(g_path.c_str()));
    if (exported != verdict || (exported != 0 && exported != 1)) std::abort();

    // The report reads the same bytes alike from the file and from memory.
    ProtectionReport fromFile, fromMemory;
    int openError = 0;
    if (!ReadProtectionReportFile(("/proc/self/fd/" + std::to_string(g_fd)).c_str(), fromFile, openError)) std::abort();
    mmBufReader memory(data, static_cast<int32_t>(size));
    ReadProtectionReport(&memory, fromMemory);
    sink = sink + TouchReport(fromFile) + TouchReport(fromMemory);
    if (fromFile.tracks.size() != fromMemory.tracks.size() || fromFile.psshs.size() != fromMemory.psshs.size() ||
        fromFile.fragments.count != fromMemory.fragments.count ||
        ProtectionSchemes(fromFile) != ProtectionSchemes(fromMemory)) {
        std::abort();
    }
    return 0;
}
