// Judges files from many threads at once and compares every verdict (and, for every fourth file a
// thread takes, the C API's judgement) with the one the same file got alone, before the threads
// started. Built under ThreadSanitizer in CI, it also shows that concurrent calls share nothing.
//
//   tarvix_judge_threads THREADS ROUNDS PATH...   (a folder stands for the regular files in it)
#include <dirent.h>
#include <sys/stat.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include "Utf.h"
#include "tarvix.h"

namespace {

void AddPath(const std::string& path, std::vector<std::string>& files) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        files.push_back(path);
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(path + "/" + name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(name);
    }
}

// "STATUS VERDICT SCHEMES..." of the C API's judgement of a file, its diagnostics dropped.
std::string Judged(const std::string& path) {
    tarvix_source source;
    tarvix_source_path(&source, path.c_str());
    const tarvix_options quiet{[](void*, const char*, const char*) {}, nullptr};
    tarvix_result r;
    if (tarvix_judge(&source, &quiet, &r) != TARVIX_OK) return "call failed";
    std::string text = std::string(tarvix_status_text(r.status)) + " " + std::to_string(r.verdict);
    for (int i = 0; i < r.scheme_count; ++i) text += std::string(" ") + r.schemes[i];
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s THREADS ROUNDS PATH...\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    std::vector<std::string> files;
    for (int i = 3; i < argc; ++i) AddPath(argv[i], files);
    if (threads < 1 || rounds < 1 || files.empty()) {
        std::fprintf(stderr, "nothing to judge\n");
        return 2;
    }
    std::vector<std::u16string> paths;
    for (const std::string& f : files) paths.push_back(Utf8ToUtf16(f));

    std::vector<int32_t> alone(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) alone[i] = JudgeMP4HaveDRM(paths[i].c_str());
    // The C API's judgement too (status, verdict, schemes), for every fourth file a thread takes.
    std::vector<std::string> aloneJudged(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) aloneJudged[i] = Judged(files[i]);

    std::atomic<long> mismatches{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Each thread starts at another file, so that different files are judged together.
            for (int r = 0; r < rounds; ++r) {
                for (size_t k = 0; k < paths.size(); ++k) {
                    const size_t i = (k + static_cast<size_t>(t) * 7 + static_cast<size_t>(r)) % paths.size();
                    if (JudgeMP4HaveDRM(paths[i].c_str()) != alone[i]) {
                        mismatches.fetch_add(1);
                        std::fprintf(stderr, "verdict differs from the sequential one: %s\n", files[i].c_str());
                    }
                    if ((k + static_cast<size_t>(t)) % 4 == 0 && Judged(files[i]) != aloneJudged[i]) {
                        mismatches.fetch_add(1);
                        std::fprintf(stderr, "judgement differs from the sequential one: %s\n", files[i].c_str());
                    }
                }
            }
        });
    }
    for (std::thread& th : pool) th.join();
    const long judged = static_cast<long>(paths.size()) * threads * rounds;
    const long failed = mismatches.load();
    std::printf("%zu files, %d threads, %d rounds: %ld verdicts\n", paths.size(), threads, rounds, judged);
    std::printf("%ld passed, %ld failed\n", judged - failed, failed);
    return failed == 0 ? 0 : 1;
}
