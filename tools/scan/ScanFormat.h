#pragma once
// What the scan writes for one file, in the text and the JSON Lines forms, and which names it
// judges. Apart from the command so that the tests can check the lines themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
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

// One of the usual extensions of MP4 / QuickTime files ends the name, in any case.
bool HasMovieExtension(std::string_view name);

// status TAB escaped path, then TAB and the schemes (comma-separated) when there are any, or TAB
// and the system's reason for an unreadable file. Ends with a newline.
std::string FormatTextLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`: the scan writes its lines into one buffer.
void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result);
// The keys every command writes for a file, into an object begun by the caller: path, pathBytes
// (hex, only when the path is not valid UTF-8), status, schemes, verdict, parsed, reason, error.
void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result);
// One JSON object: the status keys, then bytes. Ends with a newline.
std::string FormatJsonLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`.
void AppendJsonLine(std::string& out, std::string_view path, const ScanResult& result);
// The first bytes of a UTF-8 text, at most `width` of them, without splitting a character.
std::string CutUtf8(std::string text, size_t width);
// A byte count in the largest binary unit that keeps it at 1 or more, with one decimal:
// "512 B", "1.5 KiB", "118.2 MiB", "2.0 GiB" (up to EiB).
std::string ReadableBytes(uint64_t bytes);
// The text of an error number, kErrorNotRegularFile included.
std::string ErrorText(int error);
