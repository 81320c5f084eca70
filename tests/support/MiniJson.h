/*
 * Turns JSON text into a tree of Value nodes by recursive descent in a single forward pass. The
 * free Parse makes a Parser for one text, and ParseLines calls it once per line. ParseValue picks
 * the routine from the next character, and arrays and objects call back into it for their
 * children. The routines share one cursor, and the first false travels straight up to the caller
 * with no recovery, so a failed parse can leave the output partly filled.
 */
#pragma once
// A strict little JSON parser for checking the tool's output in tests.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "Utf.h"

namespace minijson {

// One node of the tree. Only the member matching `kind` carries meaning; the others stay empty or
// false.
struct Value {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    std::string number;  // the literal, so 64-bit integers keep every digit
    std::string string;  // UTF-8
    std::vector<Value> array;
    std::vector<std::pair<std::string, Value>> object;  // in document order

    // A linear search, so when a key occurs twice the first one wins. Gives null when the key is
    // absent or this value is not an object.
    const Value* Find(const std::string& key) const {
        for (const auto& kv : object) {
            if (kv.first == key) return &kv.second;
        }
        return nullptr;
    }
    // A missing key yields a shared null Value instead of failing, so lookups can be chained
    // through absent objects.
    const Value& operator[](const std::string& key) const {
        static const Value missing;
        const Value* v = Find(key);
        return v ? *v : missing;
    }
    // Unlike the lookup by key, an index past the end throws std::out_of_range.
    const Value& operator[](size_t i) const { return array.at(i); }
};

class Parser {
public:
    // Keeps a reference, not a copy: the text must outlive the Parser.
    explicit Parser(const std::string& text) : s(text) {}

    // False on any syntax error or trailing garbage.
    bool Parse(Value& out) {
        // Children are appended and nothing is cleared first, so `out` should be a fresh Value.
        Space();
        if (!ParseValue(out)) return false;
        Space();
        return i == s.size();
    }

private:
    bool ParseValue(Value& v) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c == '{') return ParseObject(v);
        if (c == '[') return ParseArray(v);
        if (c == '"') {
            v.kind = Value::kString;
            return ParseString(v.string);
        }
        // The comma operator sets the kind and then returns true.
        if (Literal("null")) return v.kind = Value::kNull, true;
        if (Literal("true")) return v.kind = Value::kBool, v.boolean = true, true;
        if (Literal("false")) return v.kind = Value::kBool, v.boolean = false, true;
        // Whatever matched nothing above ends here and fails unless it starts like a number. That
        // is how the `]` in `[1,]` is rejected.
        return ParseNumber(v);
    }
    bool ParseObject(Value& v) {
        v.kind = Value::kObject;
        ++i;
        Space();
        if (Peek('}')) return ++i, true;
        for (;;) {
            Space();
            std::string key;
            // Also reached after a comma, so `{"a":1,}` fails here: a key has to follow.
            if (!Peek('"') || !ParseString(key)) return false;
            Space();
            if (!Peek(':')) return false;
            ++i;
            Space();
            Value child;
            if (!ParseValue(child)) return false;
            v.object.emplace_back(key, std::move(child));
            Space();
            if (Peek(',')) {
                ++i;
                continue;
            }
            if (Peek('}')) return ++i, true;
            return false;
        }
    }
    bool ParseArray(Value& v) {
        v.kind = Value::kArray;
        ++i;
        Space();
        if (Peek(']')) return ++i, true;
        for (;;) {
            Space();
            Value child;
            if (!ParseValue(child)) return false;
            v.array.push_back(std::move(child));
            Space();
            if (Peek(',')) {
                ++i;
                continue;
            }
            if (Peek(']')) return ++i, true;
            return false;
        }
    }
    bool ParseString(std::string& out) {
        ++i;  // opening quote
        while (i < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i++]);
            if (c == '"') return true;
            // Raw control characters, newlines included, must be escaped inside a string.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i >= s.size()) return false;
            char e = s[i++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low;
                        if (s.compare(i, 2, "\\u") != 0) return false;
                        i += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool ParseNumber(Value& v) {
        size_t start = i;
        if (Peek('-')) ++i;
        if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i]))) return false;
        while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                                s[i] == 'E' || s[i] == '+' || s[i] == '-'))
            ++i;
        v.kind = Value::kNumber;
        // The text is stored unconverted; a test compares or converts it itself.
        v.number = s.substr(start, i - start);
        return true;
    }
    bool Hex4(uint32_t& out) {
        // All four digits must be present before any is read, which keeps the loop inside the
        // text.
        if (i + 4 > s.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= c - '0';
            else if (c >= 'a' && c <= 'f')
                out |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                out |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // compare stops at the end of the text, so a cut-off word simply differs. The cursor moves
        // only on a match, letting the caller try the next word.
        if (s.compare(i, n, word) != 0) return false;
        i += n;
        return true;
    }
    bool Peek(char c) const { return i < s.size() && s[i] == c; }
    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) ++i;
    }

    const std::string& s;
    size_t i = 0;
};

inline bool Parse(const std::string& text, Value& out) { return Parser(text).Parse(out); }

// JSON Lines: one value per line of `text`, each line ended by a newline. False when a line does
// not parse or the text does not end with a newline.
inline bool ParseLines(const std::string& text, std::vector<Value>& out) {
    // Empty text succeeds with no values. An empty line fails, since it holds no value, and the
    // values of earlier lines then remain in `out`.
    out.clear();
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;
        Value v;
        if (!Parse(text.substr(start, end - start), v)) return false;
        out.push_back(v);
        start = end + 1;
    }
    return true;
}

}  // namespace minijson
