// Runs the whole parse on arbitrary bytes: the top-level walk, every box parser, the fragment
// merge and the verdict. The bytes are served as a file from memory (memfd), so the real file
// reader is what reads them.
#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Log.h"
#include "Mp4FileParser.h"
#include "ParseContext.h"
#include "Utf.h"
#include "Verdict.h"
#include "tarvix.h"

namespace {

int g_fd = -1;
std::u16string g_path;

void DropLog(const char16_t*) {}

// Touches every byte a record claims to own, so that a size that disagrees with its buffer shows.
uint64_t TouchRecord(const TrackInfo& t) {
    uint64_t sum = 0;
    if (t.decoderConfig) {
        for (uint32_t i = 0; i < t.decoderConfigSize; ++i) sum += t.decoderConfig[i];
    } else if (t.decoderConfigSize != 0) {
        std::abort();
    }
    for (const auto& e : t.timeToSample) sum += e.count + e.delta;
    for (uint32_t s : t.sampleSizes) sum += s;
    for (uint64_t o : t.chunkOffsets) sum += o;
    for (const auto& e : t.sampleToChunk) sum += e.firstChunk + e.samplesPerChunk + e.sampleDescriptionIndex;
    for (const auto& e : t.editList) sum += static_cast<uint32_t>(e.segmentDuration) + e.mediaRate;
    for (uint8_t c : t.compressorName) sum += c;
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
    return 0;
}
