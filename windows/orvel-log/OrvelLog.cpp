// Stand-in for the host's logging library, for tests and for hosts that have none.
// Each message becomes one UTF-8 line appended to the file named by the environment variable
// ORVEL_LOG_FILE, or to standard error when that variable is not set.
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Utf.h"

extern "C" int __cdecl OrvelLogWrite(const wchar_t* message) {
    if (!message) return 0;
    std::string line = Utf16ToUtf8(reinterpret_cast<const char16_t*>(message));
    line += '\n';
    const wchar_t* path = _wgetenv(L"ORVEL_LOG_FILE");
    if (!path || !*path) {
        return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() ? 1 : 0;
    }
    // Opened per message so that every line is on disk when the call returns.
    FILE* file = _wfopen(path, L"ab");
    if (!file) return 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return std::fclose(file) == 0 && written ? 1 : 0;
}
