#include "tarvix.h"
#include "Mp4FileParser.h"
#include "ParseContext.h"

namespace {
int32_t Judge(const char16_t* path) {
    Mp4FileParser parser;
    int32_t result = 0;
    if (parser.ParseFile(path) && parser.context) {
        for (const TrackInfo* track : parser.context->tracks) {
            bool media = track->handlerType == fourcc::vide || track->handlerType == fourcc::soun;
            if (media && track->sampleFormat == fourcc::drms) {
                result = 1;
                break;
            }
        }
    }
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
