#pragma once
// A small JSON writer: enough for the inspector's one object, with correct string escaping.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include "TextEscape.h"

class JsonWriter {
public:
    JsonWriter() = default;
    // Writes at the end of `into`, which must outlive the writer; Text() is then all of `into`.
    explicit JsonWriter(std::string& into) : out(into) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void BeginObject() {
        Value();
        out += '{';
        first = true;
    }
    void EndObject() {
        out += '}';
        first = false;
    }
    void BeginArray() {
        Value();
        out += '[';
        first = true;
    }
    void EndArray() {
        out += ']';
        first = false;
    }
    void Key(const char* key) {
        if (!first) out += ", ";
        first = true;  // the value that follows is not preceded by a comma
        String(key);
        out += ": ";
        afterKey = true;
    }
    void Null() {
        Value();
        out += "null";
    }
    void Bool(bool v) {
        Value();
        out += v ? "true" : "false";
    }
    void Int(int64_t v) {
        Value();
        out += std::to_string(v);
    }
    void UInt(uint64_t v) {
        Value();
        out += std::to_string(v);
    }
    // `utf8` must be valid UTF-8; control characters, quotes and backslashes are escaped. The
    // bytes between them are copied in runs: most names need no escape at all.
    void String(std::string_view utf8) {
        if (!afterKey) Value();
        afterKey = false;
        out += '"';
        size_t run = 0;
        for (size_t i = 0; i < utf8.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') continue;
            out.append(utf8, run, i - run);
            run = i + 1;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                }
            }
        }
        out.append(utf8, run, std::string_view::npos);
        out += '"';
        first = false;
    }
    const std::string& Text() const { return out; }

private:
    // Separates array elements; a value right after a key needs no separator.
    void Value() {
        if (afterKey) {
            afterKey = false;
        } else if (!first) {
            out += ", ";
        }
        first = false;
    }
    std::string own;
    std::string& out = own;
    bool first = true;
    bool afterKey = false;
};

// A file name as the "path" key. JSON strings are UTF-8, so a name that is not is written with each
// invalid sequence as U+FFFD, followed by its exact bytes in hex as "pathBytes".
inline void WritePathKeys(JsonWriter& j, std::string_view path) {
    const bool utf8 = IsValidUtf8(path);
    j.Key("path");
    if (utf8) {
        j.String(path);
    } else {
        j.String(LossyUtf8(path));
    }
    if (!utf8) {
        j.Key("pathBytes");
        j.String(HexOf(path));
    }
}
