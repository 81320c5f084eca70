/*
 * Turns a recorded failure into one line of text, outermost box first, then the reason. Every
 * character passes through one bounded Put, so what does not fit is cut.
 */
#include "FailureTrace.h"

namespace {
// Appends to a terminated text of `size` bytes, cutting what does not fit.
class TextOut {
public:
    TextOut(char* out, size_t size) : out(out), size(size) {
        if (size > 0) out[0] = 0;
    }
    void Put(char c) {
        // One byte stays reserved for the terminator: size 4 holds three characters, size 0 none.
        if (used + 1 >= size) return;
        out[used++] = c;
        out[used] = 0;
    }
    void Put(const char* text) {
        while (*text) Put(*text++);
    }
    void Number(uint32_t value) {
        // Ten digits fit 4294967295; they arrive lowest first, so they are written backwards.
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (n) Put(digits[--n]);
    }
    void Type(FourCC type) {
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i < 4; ++i) {
            const unsigned c = (type >> (8 * i)) & 0xFFu;
            // A backslash is escaped too, so it cannot be mistaken for the start of an escape.
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                Put(static_cast<char>(c));
            } else {
                Put("\\x");
                Put(hex[c >> 4]);
                Put(hex[c & 15]);
            }
        }
    }

private:
    char* out;
    size_t size;
    size_t used = 0;
};
}  // namespace

void FailureTrace::Format(char* out, size_t size) const {
    TextOut text(out, size);
    if (!reason) return;
    for (int i = 0; i < depth; ++i) {
        if (i) text.Put('/');
        text.Type(steps[i].type);
        // Index 1 and index 0 (not counted) print no number.
        if (steps[i].index > 1) {
            text.Put('[');
            text.Number(steps[i].index);
            text.Put(']');
        }
    }
    if (depth) text.Put(": ");
    text.Put(reason);
}
