#include "Mp4FileParser.h"
#include "ParseContext.h"
#include "Verdict.h"
#include "tarvix.h"

int32_t ProtectedTrackVerdict(const ParseContext* context) {
    if (!context) return 0;
    for (const TrackInfo* track : context->tracks) {
        bool media = track->handlerType == fourcc::vide || track->handlerType == fourcc::soun;
        if (media && track->sampleFormat == fourcc::drms) return 1;
    }
    return 0;
}

namespace {
int32_t Judge(const char16_t* path) {
    Mp4FileParser parser;
    parser.keepSoundLists = false;  // only the verdict is wanted
    // A walk that fails part-way is judged 0, whatever it had read before.
    int32_t result = parser.ParseFile(path) ? ProtectedTrackVerdict(parser.context) : 0;
    parser.Close();
    return result;
}
}  // namespace

extern "C" TARVIX_API int32_t TARVIX_CALL JudgeMP4HaveDRM(const TarvixPathChar* path) {
    // The parser never throws; this is the last guard of the boundary all the same.
    try {
        return Judge(reinterpret_cast<const char16_t*>(path));
    } catch (...) {
        return 0;
    }
}
