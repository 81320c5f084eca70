/*
 * Formats one file's status as a tab-separated text line or as a JSON object. A judgement is first
 * copied into a ScanResult, and both formats are written from that. The text line and the status
 * keys each have a short form, which derives the reason from the error number and calls the long
 * form that takes it as text. Output is added to the end of the caller's string, so many lines can
 * share one buffer.
 */
#include "StatusLine.h"
#include "FileIO.h"
#include "JsonWriter.h"
#include "Schemas.h"
#include "TextEscape.h"

// Repacks the kept schemes, schemeCount of them, into the list; moreSchemes carries over that the
// file named others.
ScanResult ResultOf(const FileJudgement& judgement) {
    ScanResult r;
    r.status = judgement.status;
    r.verdict = judgement.verdict;
    r.parsed = judgement.parsed;
    r.reason = judgement.reason;
    r.bytes = judgement.bytes;
    r.error = judgement.openError;
    r.moreSchemes = judgement.moreSchemes;
    r.reportIncomplete = judgement.reportIncomplete;
    for (uint32_t i = 0; i < judgement.schemeCount; ++i) r.schemes.push_back(judgement.schemes[i]);
    return r;
}

// The same texts as OpenErrorText, but safe on the worker threads (strerror is not).
std::string ErrorText(int error) {
    char buf[256];
    OpenErrorTextInto(error, buf, sizeof buf);
    return buf;
}

// The error number counts just for an unreadable file, so one left in a result of another status
// is not printed.
std::string ReasonText(const ScanResult& result) {
    return result.status == FileStatus::kUnreadable ? ErrorText(result.error) : std::string();
}

std::string FormatTextLine(std::string_view path, const ScanResult& result) {
    std::string line;
    AppendTextLine(line, path, result);
    return line;
}

void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result) {
    AppendTextLine(out, path, result, ReasonText(result));
}

// A line has two columns, or three when there is a reason or a scheme. The path is escaped, so a
// tab in it cannot pass for a separator.
void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result, std::string_view errorText) {
    out += FileStatusName(result.status);
    out += '\t';
    AppendEscapedForLine(out, path);
    if (result.status == FileStatus::kUnreadable) {
        out += '\t';
        AppendEscapedForLine(out, errorText);
    } else if (!result.schemes.empty()) {
        out += '\t';
        bool firstScheme = true;
        for (std::string_view scheme : result.schemes) {
            if (!firstScheme) out += ',';
            firstScheme = false;
            // A comma inside a scheme would split it in two.
            for (char c : EscapeForLine(scheme)) {
                if (c == ',') {
                    // Added after the escaping, so this backslash is not doubled: "a,b" becomes
                    // a\x2cb, while a scheme that spells out \x2c already has two backslashes.
                    out += "\\x2c";
                } else {
                    out += c;
                }
            }
        }
    }
    out += '\n';
}

void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result) {
    WriteStatusKeys(json, path, result, ReasonText(result));
}

void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result, std::string_view errorText) {
    WriteJudgementKeys(json, path, result.status, result.schemes, result.verdict, result.parsed, result.reason);
    // Written in both cases, as null for a readable file, so the object keeps the same keys.
    json.Key("error");
    if (result.status == FileStatus::kUnreadable) {
        json.String(LossyUtf8(errorText));
    } else {
        json.Null();
    }
}

namespace {
// The object of judge's line (without bytes) or scan's (with them).
void AppendStatusJson(std::string& out, int schema, std::string_view path, const ScanResult& result,
                      std::string_view errorText, bool withBytes) {
    JsonWriter json(out);
    json.BeginObject();
    json.Key("schema");
    json.Int(schema);
    WriteStatusKeys(json, path, result, errorText);
    if (withBytes) {
        json.Key("bytes");
        // An empty file has the real size 0 and is written as 0; -1 becomes null.
        if (result.bytes >= 0) {
            json.Int(result.bytes);
        } else {
            json.Null();
        }
    }
    json.EndObject();
}
}  // namespace

void AppendJudgeJson(std::string& out, std::string_view path, const ScanResult& result, std::string_view errorText) {
    AppendStatusJson(out, kJudgeSchema, path, result, errorText, false);
}

void AppendScanJson(std::string& out, std::string_view path, const ScanResult& result, std::string_view errorText) {
    AppendStatusJson(out, kScanSchema, path, result, errorText, true);
}
