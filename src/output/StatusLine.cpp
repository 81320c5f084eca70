#include "StatusLine.h"
#include "FileIO.h"
#include "JsonWriter.h"
#include "TextEscape.h"

ScanResult ResultOf(const FileJudgement& judgement) {
    ScanResult r;
    r.status = judgement.status;
    r.verdict = judgement.verdict;
    r.parsed = judgement.parsed;
    r.reason = judgement.reason;
    r.bytes = judgement.bytes;
    r.error = judgement.openError;
    for (uint32_t i = 0; i < judgement.schemeCount; ++i) r.schemes.push_back(judgement.schemes[i]);
    return r;
}

// The same texts as OpenErrorText, but safe on the worker threads (strerror is not).
std::string ErrorText(int error) {
    char buf[256];
    OpenErrorTextInto(error, buf, sizeof buf);
    return buf;
}

std::string FormatTextLine(std::string_view path, const ScanResult& result) {
    std::string line;
    AppendTextLine(line, path, result);
    return line;
}

void AppendTextLine(std::string& out, std::string_view path, const ScanResult& result) {
    out += FileStatusName(result.status);
    out += '\t';
    AppendEscapedForLine(out, path);
    if (result.status == FileStatus::kUnreadable) {
        out += '\t';
        AppendEscapedForLine(out, ErrorText(result.error));
    } else if (!result.schemes.empty()) {
        out += '\t';
        bool firstScheme = true;
        for (std::string_view scheme : result.schemes) {
            if (!firstScheme) out += ',';
            firstScheme = false;
            // A comma inside a scheme would split it in two.
            for (char c : EscapeForLine(scheme)) {
                if (c == ',') {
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
    WriteJudgementKeys(json, path, result.status, result.schemes, result.verdict, result.parsed, result.reason);
    json.Key("error");
    if (result.status == FileStatus::kUnreadable) {
        json.String(LossyUtf8(ErrorText(result.error)));
    } else {
        json.Null();
    }
}
