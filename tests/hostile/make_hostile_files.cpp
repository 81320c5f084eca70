// Writes the hostile files to a folder and lists them, one "NAME<TAB>VERDICT" line each:
//   tarvix_make_hostile DIR [--windows]
// With --windows, only the few that the Windows build's checks judge under Wine.
#include <cstdio>
#include <cstring>
#include <string>
#include "HostileFiles.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--windows") != 0)) {
        std::fprintf(stderr, "usage: %s DIR [--windows]\n", argv[0]);
        return 2;
    }
    const bool windowsOnly = argc == 3;
    for (const hostile::HostileFile& f : hostile::Catalogue()) {
        if (windowsOnly && !f.windows) continue;
        const std::string path = std::string(argv[1]) + "/" + f.name + ".mp4";
        if (!hostile::Write(f, path)) {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            return 1;
        }
        std::printf("%s\t%s\n", f.name.c_str(), f.verdict.c_str());
    }
    return 0;
}
