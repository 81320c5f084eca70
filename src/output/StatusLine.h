#pragma once
// One file's status as every command writes it (judge, scan, protection, inspect, and the C API's
// JSON): the text line and the JSON keys.
#include <cstdint>
#include <string>
#include <string_view>
#include "FileStatus.h"
#include "JsonWriter.h"
#include "SchemeList.h"
#include "TextEscape.h"

// One file's line in every command (judge, scan, protection): its status, schemes and verdict.
struct ScanResult {
    FileStatus status = FileStatus::kUnreadable;
    int verdict = 0;                // what the library answers for the file: 1 or 0
    bool parsed = false;            // the box structure parsed
    int reason = 1;                 // the walk's reason code (0 parsed; see Mp4FileParser::Reason)
    int64_t bytes = -1;             // the file's size; -1 when it could not be opened
    int error = 0;                  // errno of a failed open (or of a directory that could not be read)
    bool moreSchemes = false;       // the file names more distinct schemes than are kept
    bool reportIncomplete = false;  // the protection report stopped early (its limit, or memory)
    SchemeList schemes;
};

// The line of a judged file (JudgeFile's judgement).
ScanResult ResultOf(const FileJudgement& judgement);

// status TAB escaped path, then TAB and the schemes (comma-separated) when there are any, or TAB
// and the system's reason for an unreadable file. Ends with a newline.
std::string FormatTextLine(std::string_view path, const ScanResult& result);
// The same line added to the end of `out`: the scan writes its lines into one buffer.
void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result);
// The same with the reason of an unreadable file given as its text (a C caller's result holds the
// text, not the number).
void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result, std::string_view errorText);
// The keys every command writes for a file, into an object begun by the caller: path, pathBytes
// (hex, only when the path is not valid UTF-8), status, schemes, verdict, parsed, reason, error.
void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result);
void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result, std::string_view errorText);
// The JSON object of judge's line: "schema", then the status keys. No newline.
void AppendJudgeJson(std::string& out, std::string_view path, const ScanResult& result, std::string_view errorText);
// The JSON object of scan's line: "schema", the status keys, then "bytes" (null when the file
// could not be opened). No newline.
void AppendScanJson(std::string& out, std::string_view path, const ScanResult& result, std::string_view errorText);
// The same keys up to reason, for inspect, which writes its failure where the others write error.
// `schemes` is any list of strings (SchemeList, std::vector<std::string>).
template <typename Schemes>
void WriteJudgementKeys(JsonWriter& json, std::string_view path, FileStatus status, const Schemes& schemes, int verdict,
                        bool parsed, int reason) {
    WritePathKeys(json, path);
    json.Key("status");
    json.String(FileStatusName(status));
    json.Key("schemes");
    json.BeginArray();
    for (std::string_view s : schemes) json.String(LossyUtf8(s));
    json.EndArray();
    json.Key("verdict");
    json.Int(verdict);
    json.Key("parsed");
    json.Bool(parsed);
    json.Key("reason");
    json.Int(reason);
}
// The text of an error number, kErrorNotRegularFile included.
std::string ErrorText(int error);
// The reason of an unreadable file in words (ErrorText of its error); empty for any other status.
std::string ReasonText(const ScanResult& result);
