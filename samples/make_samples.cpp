// Writes the bundled sample files into the directory given as the only argument.
#include <cstdio>
#include <string>
#include "SampleFiles.h"

namespace {
// Pairs an output name with the function that builds its bytes; main goes through the table in
// order and stops at the first file it cannot write, leaving the earlier ones in place.
struct Sample {
    const char* name;
    bb::Bytes (*build)();
};

const Sample kSamples[] = {
    {"protected-audio.m4a", bb::ProtectedAudioFile},
    {"clear-audio.m4a", bb::ClearAudioFile},
    {"clear-video.mp4", bb::ClearVideoFile},
    {"quicktime-twos.mov", bb::QuickTimeTwosFile},
    {"drms-in-hint-track.mp4", bb::DrmsInHintTrackFile},
    {"broken-protected-audio-bad-box-size.m4a", bb::BrokenProtectedAudioFile},
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    for (const Sample& sample : kSamples) {
        const std::string path = std::string(argv[1]) + "/" + sample.name;
        const bb::Bytes bytes = sample.build();
        // Creates no directory, so OUTPUT_DIR must already exist; a file of the same name is
        // replaced.
        FILE* f = std::fopen(path.c_str(), "wb");
        // The close is checked too, since buffered bytes may reach the disk only then and a full
        // disk can first show there.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
