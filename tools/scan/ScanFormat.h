#pragma once
// What the scan writes for one file, in the text and the JSON Lines forms, and which names it
// judges. Apart from the command so that the tests can check the lines themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "SchemeList.h"

enum class ScanStatus : int { kProtected = 0, kClear, kUnparsed, kUnreadable };
constexpr int kScanStatusCount = 4;

const char* StatusName(ScanStatus status);
// "protected,clear" -> a bit per status (bit i for status i); false for an empty or unknown name.
bool ParseStatusList(std::string_view list, unsigned& mask);

struct ScanResult {
    ScanStatus status = ScanStatus::kUnreadable;
    int verdict = 0;     // what the library answers for the file: 1 or 0
    int64_t bytes = -1;  // the file's size; -1 when it could not be opened
    int error = 0;       // errno of a failed open (or of a directory that could not be read)
    SchemeList schemes;
};

// One of the usual extensions of MP4 / QuickTime files ends the name, in any case.
bool HasMovieExtension(std::string_view name);

// status TAB escaped path, then TAB and the schemes (comma-separated) when there are any, or TAB
// and the system's reason for an unreadable file. Ends with a newline.
std::string FormatTextLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`: the scan writes its lines into one buffer.
void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result);
// One JSON object: path, pathBytes (hex, only when the path is not valid UTF-8), status, verdict,
// schemes, bytes, error. Ends with a newline.
std::string FormatJsonLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`.
void AppendJsonLine(std::string& out, std::string_view path, const ScanResult& result);
// The first bytes of a UTF-8 text, at most `width` of them, without splitting a character.
std::string CutUtf8(std::string text, size_t width);
// The text of an error number, kErrorNotRegularFile included.
std::string ErrorText(int error);
