// A host that links Tarvix.dll through its import library and the public header, as a C or C++
// program built against the library does:
//   tarvix_linked LIST OUT   (LIST: one Windows path a line, UTF-8; OUT: one verdict a line)
#include <cstdio>
#include <string>
#include "Utf.h"
#include "tarvix.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarvix_linked LIST OUT\n");
        return 2;
    }
    FILE* list = _wfopen(argv[1], L"rb");
    FILE* out = list ? _wfopen(argv[2], L"wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "tarvix_linked: cannot open the list or the output\n");
        if (list) std::fclose(list);
        return 2;
    }
    std::string line;
    for (int c = std::fgetc(list);; c = std::fgetc(list)) {
        if (c != EOF && c != '\n') {
            if (c != '\r') line += static_cast<char>(c);
            continue;
        }
        if (!line.empty()) {
            std::u16string path = Utf8ToUtf16(line);
            std::fprintf(out, "%d\n",
                         static_cast<int>(JudgeMP4HaveDRM(reinterpret_cast<const wchar_t*>(path.c_str()))));
            line.clear();
        }
        if (c == EOF) break;
    }
    std::fclose(list);
    return std::fclose(out) == 0 ? 0 : 2;
}
