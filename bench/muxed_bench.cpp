// The judge on files as FFmpeg's muxer writes them, each side by side with its floor
// (PairedJudge.h): one sample-to-chunk run per sound chunk, one video sample per chunk, the movie
// box at the end, or the movie in fragments.
//
//  - Muxed/loop-10k ... loop-4m   a 600 s H.264 + AAC source looped (-stream_loop, -c copy) to
//                                 10,000, 100,000, 1,000,000 and 4,000,000 samples
//  - Muxed/frag-60 ... frag-60000 the same in 60, 600, 6,000 and 60,000 fragments
//                                 (-movflags empty_moov -frag_duration)
//  - Muxed/large-200mb            600 s at 2.7 Mbit/s: a 200 MB file with a 0.5 MB movie box at the end
//
// The files are made by bench/make_muxed.sh at the first run that needs them and kept in the
// build folder (TARVIX_BENCH_MUXED_DIR in the environment names another folder), so a second run
// reuses them. Without ffmpeg these benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <cstdlib>
#include <string>
#include "PairedJudge.h"

namespace {

std::string MuxedDir() {
    const char* env = std::getenv("TARVIX_BENCH_MUXED_DIR");
    if (env && *env) return env;
#ifdef TARVIX_BENCH_MUXED_DIR
    return TARVIX_BENCH_MUXED_DIR;
#else
    return "";
#endif
}

// Makes the missing files once per run; false when they cannot be made.
bool MuxedFilesMade() {
    static const bool made = [] {
#ifdef TARVIX_BENCH_MUXED_SCRIPT
        const std::string dir = MuxedDir();
        if (dir.empty()) return false;
        const std::string command = std::string("bash '") + TARVIX_BENCH_MUXED_SCRIPT + "' '" + dir + "' >&2";
        return std::system(command.c_str()) == 0;
#else
        return false;
#endif
    }();
    return made;
}

void BM_Muxed(benchmark::State& state, const char* name) {
    if (!MuxedFilesMade()) {
        state.SkipWithError("the muxer-made files could not be made (is ffmpeg installed?)");
        return;
    }
    paired::JudgeBesideFloor(state, MuxedDir() + "/" + name + ".mp4");
}

}  // namespace

BENCHMARK_CAPTURE(BM_Muxed, loop - 10k, "loop-10k")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, loop - 100k, "loop-100k")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, loop - 1m, "loop-1m")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, loop - 4m, "loop-4m")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, frag - 60, "frag-60")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, frag - 600, "frag-600")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, frag - 6000, "frag-6000")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, frag - 60000, "frag-60000")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Muxed, large - 200mb, "large-200mb")->UseManualTime()->Unit(benchmark::kMicrosecond);
