// The Linux build's verdicts, for comparison with Tarvix.dll under Wine: judges each path of a
// list (UTF-8, one a line) through libtarvix.so and prints one verdict a line, in the same order.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include "Utf.h"
#include "tarvix.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: linux_judge LIST\n");
        return 2;
    }
    std::ifstream list(argv[1], std::ios::binary);
    if (!list) {
        std::fprintf(stderr, "linux_judge: cannot read %s\n", argv[1]);
        return 2;
    }
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        std::u16string path = Utf8ToUtf16(line);
        std::cout << JudgeMP4HaveDRM(path.c_str()) << '\n';
    }
    return std::cout.good() ? 0 : 2;
}
