#include "Console.h"
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>
#include "WideText.h"

bool PrintText(std::FILE* stream, const char* format, ...) {
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    bool ok = n >= 0;
    if (ok && static_cast<size_t>(n) < sizeof small) {
        ok = WriteText(stream, std::string_view(small, static_cast<size_t>(n)));
    } else if (ok) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
        ok = WriteText(stream, text);
    }
    va_end(again);
    return ok;
}

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {
// The console behind each standard stream, or null when the stream goes to a file or a pipe.
HANDLE g_console[2] = {nullptr, nullptr};

HANDLE ConsoleOf(DWORD which) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_CHAR) return nullptr;
    if (!GetConsoleMode(h, &mode)) return nullptr;  // a character device that is no console (NUL)
    // The scan's progress line moves the cursor with the terminal's escape sequences.
    SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return h;
}

HANDLE ConsoleFor(std::FILE* stream) {
    if (stream == stdout) return g_console[0];
    if (stream == stderr) return g_console[1];
    return nullptr;
}

}  // namespace

void PrepareStandardStreams() {
    // Bytes pass as they are: the C run-time's text mode would write CR LF for each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    g_console[0] = ConsoleOf(STD_OUTPUT_HANDLE);
    g_console[1] = ConsoleOf(STD_ERROR_HANDLE);
}

bool WriteText(std::FILE* stream, std::string_view text) {
    HANDLE console = ConsoleFor(stream);
    if (!console) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // Whatever went through the stream before must come out first.
    std::fflush(stream);
    const std::u16string wide = Utf8ToWide(text);
    size_t done = 0;
    while (done < wide.size()) {
        size_t ask = std::min<size_t>(wide.size() - done, 16384);
        // A surrogate pair goes out whole.
        if (done + ask < wide.size() && wide[done + ask - 1] >= 0xD800 && wide[done + ask - 1] <= 0xDBFF) --ask;
        DWORD wrote = 0;
        if (!WriteConsoleW(console, reinterpret_cast<const wchar_t*>(wide.data() + done), static_cast<DWORD>(ask),
                           &wrote, nullptr) ||
            wrote == 0) {
            errno = EIO;
            return false;
        }
        done += wrote;
    }
    return true;
}

int RunWithWideArguments(int argc, wchar_t** wide, int (*run)(int argc, char** argv)) {
    PrepareStandardStreams();
    // wchar_t is a UTF-16 code unit on Windows.
    std::vector<std::string> args = WideArgsToUtf8(argc, reinterpret_cast<const char16_t* const*>(wide));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return run(static_cast<int>(args.size()), argv.data());
}
#else
void PrepareStandardStreams() {}

bool WriteText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}
#endif
