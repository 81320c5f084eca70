#include "ScanFormat.h"
#include <cstdio>
#include <cstring>
#include <iterator>
#include "FileIO.h"
#include "JsonWriter.h"
#include "Schemas.h"
#include "TextEscape.h"

namespace {
// Without the dot; every one is 2 to 4 characters long.
const std::string_view kMovieExtensions[] = {"mp4", "m4a", "m4p",  "m4b",  "m4v",  "m4r",  "mov",  "qt",  "3gp", "3g2",
                                             "f4v", "f4a", "ismv", "isma", "cmfv", "cmfa", "mp4v", "m4s", "dash"};
constexpr size_t kLongestExtension = 4;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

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

bool HasMovieExtension(std::string_view name) {
    // Called for every name of a walk: only the text after the last dot is looked at.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 > kLongestExtension) return false;
    char lower[kLongestExtension];
    size_t n = name.size() - dot - 1;
    for (size_t i = 0; i < n; ++i) lower[i] = Lower(name[dot + 1 + i]);
    std::string_view ext(lower, n);
    for (std::string_view known : kMovieExtensions) {
        if (ext == known) return true;
    }
    return false;
}

// The same texts as OpenErrorText, but safe on the worker threads (strerror is not).
std::string ErrorText(int error) {
    char buf[256];
    OpenErrorTextInto(error, buf, sizeof buf);
    return buf;
}

std::string ReadableBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
    return buf;
}

std::string CutUtf8(std::string text, size_t width) {
    if (text.size() <= width) return text;
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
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

std::string FormatJsonLine(std::string_view path, const ScanResult& result) {
    std::string line;
    AppendJsonLine(line, path, result);
    return line;
}

void WriteStatusKeys(JsonWriter& json, std::string_view path, const ScanResult& result) {
    WritePathKeys(json, path);
    json.Key("status");
    json.String(FileStatusName(result.status));
    json.Key("schemes");
    json.BeginArray();
    for (std::string_view s : result.schemes) json.String(LossyUtf8(s));
    json.EndArray();
    json.Key("verdict");
    json.Int(result.verdict);
    json.Key("parsed");
    json.Bool(result.parsed);
    json.Key("reason");
    json.Int(result.reason);
    json.Key("error");
    if (result.status == FileStatus::kUnreadable) {
        json.String(LossyUtf8(ErrorText(result.error)));
    } else {
        json.Null();
    }
}

void AppendJsonLine(std::string& out, std::string_view path, const ScanResult& result) {
    JsonWriter json(out);
    json.BeginObject();
    json.Key("schema");
    json.Int(kScanSchema);
    WriteStatusKeys(json, path, result);
    json.Key("bytes");
    if (result.bytes >= 0) {
        json.Int(result.bytes);
    } else {
        json.Null();
    }
    json.EndObject();
    out += '\n';
}
