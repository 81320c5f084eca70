// Test host for Tarvix.dll: loads it the way a host program does and judges a list of files.
//
//   tarvix_host judge  LIST OUT   judge each file
//   tarvix_host held   LIST OUT   judge each file while another handle holds it open for writing
//   tarvix_host denied LIST OUT   judge each file while another handle denies reading it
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

int Judge(Hold hold, const wchar_t* listPath, const wchar_t* outPath) {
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
                status = 2;
                break;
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
    if (std::fclose(out) != 0) status = 2;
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
        if (std::wcscmp(argv[1], L"judge") == 0) return Judge(Hold::None, argv[2], argv[3]);
        if (std::wcscmp(argv[1], L"held") == 0) return Judge(Hold::ForWriting, argv[2], argv[3]);
        if (std::wcscmp(argv[1], L"denied") == 0) return Judge(Hold::DenyRead, argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: tarvix_host judge|held|denied LIST OUT | tarvix_host log\n");
    return 2;
}
