#pragma once
// One file's status as every command writes it (judge, scan, protection, inspect, and the C API's
// JSON): the text line and the JSON keys.
#include <cstdint>
#include <string>
#include <string_view>
#include "FileStatus.h"
#include "SchemeList.h"

class JsonWriter;

// One file's line in every command (judge, scan, protection): its status, schemes and verdict.
struct ScanResult {
    FileStatus status = FileStatus::kUnreadable;
    int verdict = 0;      // what the library answers for the file: 1 or 0
    bool parsed = false;  // the box structure parsed
    int reason = 1;       // the walk's reason code (0 parsed; see Mp4FileParser::Reason)
    int64_t bytes = -1;   // the file's size; -1 when it could not be opened
    int error = 0;        // errno of a failed open (or of a directory that could not be read)
    SchemeList schemes;
};

// The line of a judged file (JudgeFile's judgement).
ScanResult ResultOf(const FileJudgement& judgement);

// status TAB escaped path, then TAB and the schemes (comma-separated) when there are any, or TAB
// and the system's reason for an unreadable file. Ends with a newline.
std::string FormatTextLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`: the scan writes its lines into one buffer.
void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result);
// The keys every command writes for a file, into an object begun by the caller: path, pathBytes
// (hex, only when the path is not valid UTF-8), status, schemes, verdict, parsed, reason, error.
void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result);
// The text of an error number, kErrorNotRegularFile included.
std::string ErrorText(int error);
