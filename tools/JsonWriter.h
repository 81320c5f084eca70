#pragma once
// A small JSON writer: enough for the inspector's one object, with correct string escaping.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include "TextEscape.h"

class JsonWriter {
public:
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
    // `utf8` must be valid UTF-8; control characters, quotes and backslashes are escaped.
    void String(const std::string& utf8) {
        if (!afterKey) Value();
        afterKey = false;
        out += '"';
        for (unsigned char c : utf8) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", c);
                        out += buf;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        }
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
    std::string out;
    bool first = true;
    bool afterKey = false;
};

// A file name as the "path" key. JSON strings are UTF-8, so a name that is not is written with each
// invalid sequence as U+FFFD, followed by its exact bytes in hex as "pathBytes".
inline void WritePathKeys(JsonWriter& j, std::string_view path) {
    const bool utf8 = IsValidUtf8(path);
    j.Key("path");
    j.String(utf8 ? std::string(path) : LossyUtf8(path));
    if (!utf8) {
        j.Key("pathBytes");
        j.String(HexOf(path));
    }
}
