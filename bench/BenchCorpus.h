#pragma once
// Where the benchmarks find the public sample files: TARVIX_CORPUS_DIR when they run, else the
// folder the build was configured with; empty when neither is known.
#include <cstdlib>
#include <string>

inline std::string BenchCorpusDir() {
    const char* env = std::getenv("TARVIX_CORPUS_DIR");
    if (env && *env) return env;
#ifdef TARVIX_BENCH_CORPUS_DIR
    return TARVIX_BENCH_CORPUS_DIR;
#else
    return "";
#endif
}
