#pragma once
// Where the public sample files are: TARVIX_CORPUS_DIR when the tests run, else the folder
// shared/corpus beside the source tree. Tests that need them skip, saying where they looked.
#include <cstdlib>
#include <string>

inline std::string CorpusDir() {
    const char* fromEnvironment = std::getenv("TARVIX_CORPUS_DIR");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : TARVIX_DEFAULT_CORPUS_DIR;
}

// The message of a corpus test that skips.
inline std::string NoCorpusMessage() {
    return "no corpus at " + CorpusDir() + " (set TARVIX_CORPUS_DIR to the folder of the public sample files)";
}
