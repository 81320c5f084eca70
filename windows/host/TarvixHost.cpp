// Test host for Tarvix.dll: loads it the way a host program does and judges a list of files.
//
//   tarvix_host judge  LIST OUT   judge each file
//   tarvix_host held   LIST OUT   judge each file while another handle holds it open for writing
//   tarvix_host denied LIST OUT   judge each file while another handle denies reading it
//   tarvix_host threads LIST OUT  judge the list on several threads at once; all must agree
//   tarvix_host log               send one message to ordinal 2 of Orvel_Log.DLL directly
//
// LIST holds one Windows path a line (UTF-8); OUT receives one verdict a line, in the same order.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "HostApi.h"
#include "Utf.h"

namespace {

using JudgeFn = int32_t(__stdcall*)(const wchar_t* path);
using LogFn = int(__cdecl*)(const wchar_t* message);

// Calls the export and reports how far the stack pointer moved: 0 when the callee removed its
// argument (__stdcall), 4 when it left it to the caller.
int32_t CallJudge(JudgeFn judge, const wchar_t* path, int32_t& stackLeft) {
    int32_t result;
    int32_t before;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[path]\n\t"
        "call *%[fn]\n\t"
        "subl %%esp, %%esi\n\t"
        "addl %%esi, %%esp\n\t"
        : "=a"(result), "=&S"(before)
        : [path] "r"(path), [fn] "r"(judge)
        : "ecx", "edx", "memory", "cc");
    stackLeft = before;
    return result;
}

bool ReadLines(const wchar_t* path, std::vector<std::string>& lines) {
    FILE* file = _wfopen(path, L"rb");
    if (!file) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return true;
}

enum class Hold { None, ForWriting, DenyRead };

constexpr int kThreads = 4;

struct ThreadWork {
    JudgeFn judge = nullptr;
    const std::vector<std::u16string>* paths = nullptr;
    std::vector<int32_t> verdicts;
};

unsigned long __stdcall JudgeAll(void* parameter) {
    auto* work = static_cast<ThreadWork*>(parameter);
    for (const std::u16string& path : *work->paths)
        work->verdicts.push_back(work->judge(reinterpret_cast<const wchar_t*>(path.c_str())));
    return 0;
}

// Every thread judges every file; the verdicts of the first thread are written, and any
// disagreement between threads fails the run.
int JudgeOnThreads(JudgeFn judge, const std::vector<std::string>& lines, FILE* out) {
    std::vector<std::u16string> paths;
    for (const std::string& line : lines) paths.push_back(Utf8ToUtf16(line));
    ThreadWork work[kThreads];
    void* threads[kThreads] = {};
    int status = 0;
    for (int t = 0; t < kThreads; ++t) {
        work[t].judge = judge;
        work[t].paths = &paths;
        threads[t] = CreateThread(nullptr, 0, JudgeAll, &work[t], 0, nullptr);
        if (!threads[t]) {
            std::fprintf(stderr, "tarvix_host: CreateThread failed, error %lu\n", GetLastError());
            return 2;
        }
    }
    for (void* thread : threads) {
        WaitForSingleObject(thread, kInfinite);
        CloseHandle(thread);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        for (int t = 1; t < kThreads; ++t) {
            if (work[t].verdicts[i] != work[0].verdicts[i]) {
                std::fprintf(stderr, "tarvix_host: threads disagree on %s: %d and %d\n", lines[i].c_str(),
                             static_cast<int>(work[0].verdicts[i]), static_cast<int>(work[t].verdicts[i]));
                status = 3;
            }
        }
        std::fprintf(out, "%d\n", static_cast<int>(work[0].verdicts[i]));
    }
    return status;
}

// One file after the other, each optionally held open by a handle of our own during the call.
int JudgeEach(JudgeFn judge, Hold hold, const std::vector<std::string>& lines, FILE* out) {
    int status = 0;
    for (const std::string& line : lines) {
        std::u16string wide = Utf8ToUtf16(line);
        const wchar_t* path = reinterpret_cast<const wchar_t*>(wide.c_str());
        void* holder = nullptr;
        if (hold != Hold::None) {
            unsigned long share = hold == Hold::ForWriting ? kFileShareRead | kFileShareWrite : kFileShareWrite;
            holder = CreateFileW(path, kGenericRead | kGenericWrite, share, nullptr, kOpenExisting,
                                 kFileAttributeNormal, nullptr);
            if (holder == InvalidHandle()) {
                std::fprintf(stderr, "tarvix_host: cannot hold %s open, error %lu\n", line.c_str(), GetLastError());
                return 2;
            }
        }
        int32_t stackLeft = 0;
        int32_t verdict = CallJudge(judge, path, stackLeft);
        if (holder) CloseHandle(holder);
        if (stackLeft != 0) {
            std::fprintf(stderr, "tarvix_host: JudgeMP4HaveDRM left %d bytes on the stack for %s\n",
                         static_cast<int>(stackLeft), line.c_str());
            status = 3;
        }
        if (verdict != 0 && verdict != 1) {
            std::fprintf(stderr, "tarvix_host: JudgeMP4HaveDRM returned %d for %s\n", static_cast<int>(verdict),
                         line.c_str());
            status = 3;
        }
        std::fprintf(out, "%d\n", static_cast<int>(verdict));
    }
    return status;
}

enum class Mode { Each, Held, Denied, Threads };

int Judge(Mode mode, const wchar_t* listPath, const wchar_t* outPath) {
    std::vector<std::string> lines;
    if (!ReadLines(listPath, lines)) {
        std::fprintf(stderr, "tarvix_host: cannot read the list of files\n");
        return 2;
    }
    void* library = LoadLibraryW(L"Tarvix.dll");
    if (!library) {
        std::fprintf(stderr, "tarvix_host: LoadLibraryW(Tarvix.dll) failed, error %lu\n", GetLastError());
        return 2;
    }
    auto judge = reinterpret_cast<JudgeFn>(GetProcAddress(library, "JudgeMP4HaveDRM"));
    if (!judge) {
        std::fprintf(stderr, "tarvix_host: Tarvix.dll has no export named JudgeMP4HaveDRM\n");
        FreeLibrary(library);
        return 2;
    }
    FILE* out = _wfopen(outPath, L"wb");
    if (!out) {
        std::fprintf(stderr, "tarvix_host: cannot write the verdicts\n");
        FreeLibrary(library);
        return 2;
    }
    int status = 0;
    switch (mode) {
        case Mode::Each: status = JudgeEach(judge, Hold::None, lines, out); break;
        case Mode::Held: status = JudgeEach(judge, Hold::ForWriting, lines, out); break;
        case Mode::Denied: status = JudgeEach(judge, Hold::DenyRead, lines, out); break;
        case Mode::Threads: status = JudgeOnThreads(judge, lines, out); break;
    }
    if (std::fclose(out) != 0 && status == 0) status = 2;
    FreeLibrary(library);
    return status;
}

// A text outside the Basic Multilingual Plane, so that the stand-in's UTF-8 recording is checked too.
constexpr const wchar_t* kDirectMessage = L"stand-in check: \u00e9 \u65e5 \U0001F600";

int LogDirect() {
    void* library = LoadLibraryW(L"Orvel_Log.DLL");
    if (!library) {
        std::fprintf(stderr, "tarvix_host: LoadLibraryW(Orvel_Log.DLL) failed, error %lu\n", GetLastError());
        return 2;
    }
    auto write = reinterpret_cast<LogFn>(GetProcAddress(library, OrdinalName(2)));
    int status = 0;
    if (!write) {
        std::fprintf(stderr, "tarvix_host: Orvel_Log.DLL has no ordinal 2\n");
        status = 2;
    } else if (write(kDirectMessage) != 1) {
        std::fprintf(stderr, "tarvix_host: ordinal 2 of Orvel_Log.DLL reported a failed write\n");
        status = 3;
    }
    FreeLibrary(library);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"log") == 0) return LogDirect();
    if (argc == 4) {
        if (std::wcscmp(argv[1], L"judge") == 0) return Judge(Mode::Each, argv[2], argv[3]);
        if (std::wcscmp(argv[1], L"held") == 0) return Judge(Mode::Held, argv[2], argv[3]);
        if (std::wcscmp(argv[1], L"denied") == 0) return Judge(Mode::Denied, argv[2], argv[3]);
        if (std::wcscmp(argv[1], L"threads") == 0) return Judge(Mode::Threads, argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: tarvix_host judge|held|denied|threads LIST OUT | tarvix_host log\n");
    return 2;
}
