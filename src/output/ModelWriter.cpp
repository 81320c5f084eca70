/*
 * Turns an InspectResult into one string, either a JSON object or indented lines of text, and
 * keeps no state between calls. Both forms walk the result the same way: the judgement first, then
 * the parser's context, then its tracks, then the log. A track is written by expanding
 * TARVIX_TRACK_FIELDS, which pastes each field's kind onto Json or Text to pick the writer
 * function, so both forms show the same fields in the same order. A kind therefore needs a
 * function with each prefix, declared above the expansion, or the code does not compile.
 */
#include "ModelWriter.h"
#include <algorithm>
#include <cstdio>
#include "JsonWriter.h"
#include "Mp4FileParser.h"
#include "ParseContext.h"
#include "StatusLine.h"
#include "TextEscape.h"
#include "Utf.h"

namespace {

// Each byte of a FourCC as the character with the same code point (so 0xA9 is U+00A9), all four
// of them: a zero byte is a character too (JSON writes it as \u0000).
std::string FourCCText(FourCC code) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        // The first character sits in the lowest byte, so the shift grows with i.
        const unsigned byte = (code >> (8 * i)) & 0xFFu;
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // Code points 0x80 to 0xFF take two UTF-8 bytes: 0xA9 becomes 0xC2 0xA9.
            // JsonWriter::String needs valid UTF-8, so the raw byte could not go in as it is.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string Hex(const uint8_t* bytes, size_t n) { return HexOf({reinterpret_cast<const char*>(bytes), n}); }

// The length passed is the full capacity, so `field` must point at an array of at least
// kTextLength units.
std::string Text(const char16_t* field) { return Utf16ToUtf8(field, ParseContext::kTextLength); }

void FourCCValue(JsonWriter& j, FourCC code) {
    if (code == 0) {
        j.Null();
    } else {
        j.String(FourCCText(code));
    }
}

// One writer per kind of the record's field list (TARVIX_TRACK_FIELDS).
void JsonUnsigned(JsonWriter& j, uint64_t v, const TrackInfo&) { j.UInt(v); }
// The signed kinds widen to int64_t so that -1 stays -1; through the unsigned writer it would read
// 18446744073709551615.
void JsonSigned(JsonWriter& j, int64_t v, const TrackInfo&) { j.Int(v); }
void JsonCode(JsonWriter& j, FourCC v, const TrackInfo&) { FourCCValue(j, v); }
// Fixed-point and language fields are written as read; the readable form decodes them.
void JsonFixed16(JsonWriter& j, uint64_t v, const TrackInfo&) { j.UInt(v); }
void JsonFixed8(JsonWriter& j, uint64_t v, const TrackInfo&) { j.UInt(v); }
void JsonLanguage(JsonWriter& j, uint64_t v, const TrackInfo&) { j.UInt(v); }
// Taking the array by reference keeps its size in the type, so sizeof gives 32 and the text has 64
// hex digits; a pointer parameter would give the size of a pointer.
void JsonBytes(JsonWriter& j, const CompressorName& v, const TrackInfo&) { j.String(Hex(v, sizeof v)); }
// The configuration's first bytes, at most kPrintedDecoderConfigBytes of them.
uint32_t PrintedConfigBytes(const TrackInfo& t) { return std::min(t.decoderConfigSize, kPrintedDecoderConfigBytes); }

// May write a second key of its own, so it works only as the value of a key in an object that is
// still open, as in TrackJson.
void JsonConfig(JsonWriter& j, const uint8_t* v, const TrackInfo& t) {
    if (!v) {
        j.Null();
        return;
    }
    j.String(Hex(v, PrintedConfigBytes(t)));
    // decoderConfigSize, which follows, still gives the whole size.
    if (PrintedConfigBytes(t) < t.decoderConfigSize) {
        // Present only when something was cut: a configuration of exactly 1048576 bytes is whole
        // and gets no such key, one of 1048577 bytes does.
        j.Key("decoderConfigCut");
        j.Bool(true);
    }
}

// The JsonEntry overloads, those made by the macro below included, must stand above JsonList: they
// are found by ordinary lookup where the template is defined, and a plain number brings no
// namespace to search later.
void JsonEntry(JsonWriter& j, uint32_t v) { j.UInt(v); }
void JsonEntry(JsonWriter& j, uint64_t v) { j.UInt(v); }
// An entry of a list is an object of its own fields, from the entry's field list.
#define TARVIX_JSON_ENTRY_FIELD(kind, type, name) \
    j.Key(#name);                                 \
    JsonEntryValue##kind(j, e.name);
// The field macro uses the names `j` and `e` from this function's parameters, so they cannot be
// renamed on one side only. A TimeToSampleEntry of 3 and 512 becomes {"count": 3, "delta": 512}.
#define TARVIX_JSON_ENTRY(Entry, FIELDS)            \
    void JsonEntry(JsonWriter& j, const Entry& e) { \
        j.BeginObject();                            \
        FIELDS(TARVIX_JSON_ENTRY_FIELD)             \
        j.EndObject();                              \
    }
void JsonEntryValueSigned(JsonWriter& j, int64_t v) { j.Int(v); }
void JsonEntryValueUnsigned(JsonWriter& j, uint64_t v) { j.UInt(v); }
TARVIX_JSON_ENTRY(TimeToSampleEntry, TARVIX_TIME_TO_SAMPLE_FIELDS)
TARVIX_JSON_ENTRY(SampleToChunkEntry, TARVIX_SAMPLE_TO_CHUNK_FIELDS)
TARVIX_JSON_ENTRY(EditEntry, TARVIX_EDIT_ENTRY_FIELDS)
#undef TARVIX_JSON_ENTRY
#undef TARVIX_JSON_ENTRY_FIELD
template <typename T>
void JsonList(JsonWriter& j, const GrowArray<T>& list, const TrackInfo&) {
    // An empty list gives [], not null.
    j.BeginArray();
    for (const T& e : list) JsonEntry(j, e);
    j.EndArray();
}

void TrackJson(JsonWriter& j, const TrackInfo& t) {
    j.BeginObject();
// The field name doubles as the JSON key, so renaming a field changes the output. The whole record
// is passed along because JsonConfig needs decoderConfigSize beside the pointer.
#define TARVIX_JSON_FIELD(kind, type, name) \
    j.Key(#name);                           \
    Json##kind(j, t.name, t);
    TARVIX_TRACK_FIELDS(TARVIX_JSON_FIELD)
#undef TARVIX_JSON_FIELD
    j.EndObject();
}

}  // namespace

std::string ModelAsJson(const InspectResult& r) {
    JsonWriter j;
    j.BeginObject();
    j.Key("schema");
    j.Int(kInspectSchema);
    WriteJudgementKeys(j, r.path, r.status, r.schemes, r.verdict, r.parsed, r.reason);
    j.Key("failure");
    if (r.failure.empty()) {
        j.Null();
    } else {
        j.String(r.failure);
    }
    // A parser may be set without a context, so both are checked. The result only borrows the
    // parser, which must stay alive during this call.
    const ParseContext* c = r.parser ? r.parser->context : nullptr;
    j.Key("context");
    if (c) {
        j.BeginObject();
        j.Key("fileKind");
        j.Int(static_cast<int32_t>(c->fileKind));
        j.Key("majorBrand");
        FourCCValue(j, c->majorBrand);
        j.Key("movieTimescale");
        j.UInt(c->movieTimescale);
        j.Key("movieDuration");
        j.UInt(c->movieDuration);
        j.Key("artist");
        j.String(Text(c->artist));
        j.Key("title");
        j.String(Text(c->title));
        j.Key("trackName");
        j.String(Text(c->trackName));
        j.Key("album");
        j.String(Text(c->album));
        j.Key("date");
        j.String(Text(c->date));
        j.Key("genre");
        j.String(Text(c->genre));
        j.EndObject();
    } else {
        j.Null();
    }
    // Stands beside "context", not inside it, and is an empty array when there is no context.
    j.Key("tracks");
    j.BeginArray();
    if (c) {
        for (const TrackInfo* t : c->tracks) TrackJson(j, *t);
    }
    j.EndArray();
    j.Key("log");
    j.BeginArray();
    for (const std::string& line : r.log) j.String(line);
    j.EndArray();
    j.EndObject();
    // Text() refers to the writer's own string; returning by value copies it before the writer is
    // destroyed.
    return j.Text();
}

namespace {

const char* FileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::kIso: return "ISO/MP4";
        case FileKind::kQuickTime: return "QuickTime";
        case FileKind::k3gp4: return "3GPP";
        case FileKind::kMsnv: return "MSNV";
        case FileKind::k3g2a: return "3GPP2";
        // Shares the final return with values outside the enumerators; ModelAsText prints the
        // number beside the name, so such a value can still be told apart.
        case FileKind::kUnknown: break;
    }
    return "unknown";
}

// Every byte of the code shows: one that is not printable as \xHH.
std::string Quoted(FourCC code) { return code ? "'" + EscapeForLine(FourCCText(code)) + "'" : "-"; }

// Long lists are cut in the readable form; the JSON form holds them whole.
constexpr uint32_t kListPreview = 8;

template <typename Array, typename Format>
void AppendList(std::string& out, const char* name, const Array& items, Format format) {
    char head[96];
    std::snprintf(head, sizeof head, "    %-24s %u entries", name, items.Count());
    out += head;
    // The colon comes with the first item, so an empty list ends at "0 entries". Ten items show
    // eight and then ", ..."; exactly eight show no dots.
    for (uint32_t i = 0; i < items.Count() && i < kListPreview; ++i) out += (i ? ", " : ": ") + format(items[i]);
    if (items.Count() > kListPreview) out += ", ...";
    out += "\n";
}

void Line(std::string& out, const char* name, const std::string& value) {
    char head[64];
    // Only the padded name goes through the fixed buffer. The value is appended as a string
    // because it can be long: a cut configuration alone takes two million hex digits.
    std::snprintf(head, sizeof head, "    %-24s ", name);
    out += head + value + "\n";
}

// One line per field of the record's field list (TARVIX_TRACK_FIELDS), by its kind.
void TextUnsigned(std::string& out, const char* name, uint64_t v, const TrackInfo&) {
    Line(out, name, std::to_string(v));
}
void TextSigned(std::string& out, const char* name, int64_t v, const TrackInfo&) { Line(out, name, std::to_string(v)); }
void TextCode(std::string& out, const char* name, FourCC v, const TrackInfo&) { Line(out, name, Quoted(v)); }
// A fixed-point value with `fractionBits` below the point, as a decimal: at most four decimals,
// trailing zeros dropped down to `minDecimals` (320 for a 16.16 width, 1.0 for an 8.8 volume).
std::string FixedText(uint64_t v, int fractionBits, int minDecimals) {
    const uint64_t one = uint64_t{1} << fractionBits;
    // Rounded to four decimals in integers, so no binary fraction leaks into the text.
    const uint64_t tenThousandths = ((v & (one - 1)) * 10000 + one / 2) >> fractionBits;
    // For 0x18000 with 16 fraction bits the whole part is 1 and the fraction 0x8000 gives 5000,
    // which is trimmed to "1.5".
    uint64_t whole = v >> fractionBits;
    uint64_t fraction = tenThousandths;
    // Rounding can reach a full unit: 0x1FFFF has the fraction 65535/65536, which rounds to 10000.
    // It is carried so that the text is "2" and not "1.10000".
    if (fraction == 10000) {
        ++whole;
        fraction = 0;
    }
    char digits[8];
    // The leading zeros carry the place value: 1/256 gives 39, which must read .0039 and not .39.
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string decimals = digits;
    while (decimals.size() > static_cast<size_t>(minDecimals) && decimals.back() == '0') decimals.pop_back();
    return std::to_string(whole) + (decimals.empty() ? "" : "." + decimals);
}

// A packed ISO 639-2 code: three letters of five bits each, offset by 0x60. Values that do not
// spell three lower-case letters (a QuickTime language number, say) are shown as the number.
std::string LanguageText(uint64_t v) {
    // Three letters fill fifteen bits; a larger value would lose its upper bits in the masks below
    // and could pass for a code.
    if (v > 0x7FFF) return std::to_string(v);
    std::string letters;
    // The highest five bits hold the first letter: 0x15C7 splits into 5, 14 and 7, which gives
    // "eng".
    for (int shift = 10; shift >= 0; shift -= 5) {
        const char c = static_cast<char>(((v >> shift) & 0x1F) + 0x60);
        // Groups 0 and 27 to 31 are no letters. One such group makes the whole value a number, so
        // 0 is shown as "0".
        if (c < 'a' || c > 'z') return std::to_string(v);
        letters += c;
    }
    return letters;
}

void TextFixed16(std::string& out, const char* name, uint64_t v, const TrackInfo&) {
    Line(out, name, FixedText(v, 16, 0));
}
void TextFixed8(std::string& out, const char* name, uint64_t v, const TrackInfo&) {
    Line(out, name, FixedText(v, 8, 1));
}
void TextLanguage(std::string& out, const char* name, uint64_t v, const TrackInfo&) {
    Line(out, name, LanguageText(v));
}
void TextBytes(std::string& out, const char* name, const CompressorName& v, const TrackInfo&) {
    Line(out, name, Hex(v, sizeof v));
}
// A missing buffer shows as "-", where the JSON form has null; a cut one states both the printed
// and the whole size.
void TextConfig(std::string& out, const char* name, const uint8_t* v, const TrackInfo& t) {
    if (!v) {
        Line(out, name, "-");
    } else if (PrintedConfigBytes(t) < t.decoderConfigSize) {
        Line(out, name,
             Hex(v, PrintedConfigBytes(t)) + " ... (the first " + std::to_string(PrintedConfigBytes(t)) + " of " +
                 std::to_string(t.decoderConfigSize) + " bytes)");
    } else {
        Line(out, name, Hex(v, t.decoderConfigSize));
    }
}

std::string EntryText(uint32_t v) { return std::to_string(v); }
std::string EntryText(uint64_t v) { return std::to_string(v); }
// An entry of a list is its fields in parentheses, from the entry's field list.
#define TARVIX_TEXT_ENTRY_FIELD(kind, type, name) text += (text.size() > 1 ? "," : "") + std::to_string(e.name);
// The text starts as "(", so a size above 1 means that a field is already in and a comma is due.
// An edit of 1000, -1 and 65536 becomes (1000,-1,65536), with the rate left as read.
#define TARVIX_TEXT_ENTRY(Entry, FIELDS)    \
    std::string EntryText(const Entry& e) { \
        std::string text = "(";             \
        FIELDS(TARVIX_TEXT_ENTRY_FIELD)     \
        return text + ")";                  \
    }
TARVIX_TEXT_ENTRY(TimeToSampleEntry, TARVIX_TIME_TO_SAMPLE_FIELDS)
TARVIX_TEXT_ENTRY(SampleToChunkEntry, TARVIX_SAMPLE_TO_CHUNK_FIELDS)
TARVIX_TEXT_ENTRY(EditEntry, TARVIX_EDIT_ENTRY_FIELDS)
#undef TARVIX_TEXT_ENTRY
#undef TARVIX_TEXT_ENTRY_FIELD

template <typename T>
void TextList(std::string& out, const char* name, const GrowArray<T>& list, const TrackInfo&) {
    // EntryText is overloaded, so its bare name could not be deduced as a template argument; the
    // lambda picks the overload by T.
    AppendList(out, name, list, [](const T& e) { return EntryText(e); });
}

}  // namespace

std::string ModelAsText(const InspectResult& r) {
    std::string out;
    // A path may hold a line break or other control characters, which would upset the line layout
    // if left unescaped.
    out += EscapeForLine(r.path) + "\n";
    out += std::string("  status:  ") + FileStatusName(r.status);
    // The first scheme opens the parenthesis and later ones add a comma; the next statement closes
    // it only if there was one, giving " (a,b)" or nothing.
    for (size_t i = 0; i < r.schemes.size(); ++i) out += (i ? "," : " (") + EscapeForLine(r.schemes[i]);
    out += r.schemes.empty() ? "\n" : ")\n";
    out += "  verdict: " + std::to_string(r.verdict) + "\n";
    out += std::string("  parsed:  ") + (r.parsed ? "yes" : "no") + " (reason " + std::to_string(r.reason) + ")\n";
    if (!r.failure.empty()) out += "  failure: " + r.failure + "\n";
    const ParseContext* c = r.parser ? r.parser->context : nullptr;
    if (!c) return out;
    out += "  context:\n";
    Line(out, "fileKind", std::to_string(static_cast<int32_t>(c->fileKind)) + " (" + FileKindName(c->fileKind) + ")");
    Line(out, "majorBrand", Quoted(c->majorBrand));
    Line(out, "movieTimescale", std::to_string(c->movieTimescale));
    Line(out, "movieDuration", std::to_string(c->movieDuration));
    const std::pair<const char*, const char16_t*> texts[] = {{"artist", c->artist},       {"title", c->title},
                                                             {"trackName", c->trackName}, {"album", c->album},
                                                             {"date", c->date},           {"genre", c->genre}};
    for (const auto& [name, field] : texts) {
        // A first unit of zero means an empty text, and its line is left out; the JSON form keeps
        // the key for such a field.
        if (field[0]) Line(out, name, "\"" + EscapeForLine(Text(field)) + "\"");
    }
    uint32_t index = 0;
    for (const TrackInfo* tp : c->tracks) {
        const TrackInfo& t = *tp;
        // The first number is the position in the list, counted from 0; the trackId is the value
        // stored in the record.
        out += "  track " + std::to_string(index++) + " (trackId " + std::to_string(t.trackId) + "):\n";
#define TARVIX_TEXT_FIELD(kind, type, name) Text##kind(out, #name, t.name, t);
        TARVIX_TRACK_FIELDS(TARVIX_TEXT_FIELD)
#undef TARVIX_TEXT_FIELD
    }
    if (!r.log.empty()) {
        out += "  log:\n";
        for (const std::string& line : r.log) out += "    " + line + "\n";
    }
    return out;
}
