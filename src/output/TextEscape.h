#pragma once
// File names as the tool writes them. A name is any bytes but 0 on POSIX: it may hold a newline,
// a tab or bytes that are not UTF-8, and must still never split or forge an output line.
#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view bytes);
// For text output: control characters become \n, \t, \r or \xHH (the C1 controls U+0080 to U+009F
// and the separators U+2028 and U+2029 each byte of their UTF-8 as \xHH, since some readers end
// lines at them), bytes that are not UTF-8 become \xHH, and a backslash becomes \\, so one name is
// always one line and the bytes can be recovered.
std::string EscapeForLine(std::string_view bytes);
void AppendEscapedForLine(std::string& out, std::string_view bytes);
// For JSON, whose strings are UTF-8: each invalid sequence becomes U+FFFD. Where this changed the
// name, callers also write its exact bytes in hex.
std::string LossyUtf8(std::string_view bytes);
// Lower-case hex of every byte.
std::string HexOf(std::string_view bytes);
