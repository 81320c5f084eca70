/*
 * Turns what one parse learned into a finished string, either a single line of JSON or indented
 * text with long lists cut short. Both forms go from path and verdict to the parse context, then
 * its track records, then the diagnostics. FourCC codes and UTF-16 fields are converted to UTF-8
 * on the way, and raw byte fields become hex. The JSON side leaves commas and quoting to
 * JsonWriter, so each key must be followed by exactly one value and each begin by its end. The
 * parser is only read through the pointer in the result, so it and its context must stay alive
 * during the call.
 */
#include "ModelWriter.h"
#include <cstdio>
#include "JsonWriter.h"
#include "Mp4FileParser.h"
#include "ParseContext.h"
#include "TextEscape.h"
#include "Utf.h"

namespace {

// Each byte of a FourCC as the character with the same code point (so 0xA9 is U+00A9).
std::string FourCCText(FourCC code) {
    std::u16string units;
    // The lowest byte is the first character: 0x31637661 gives 61 76 63 31, which is "avc1".
    for (int i = 0; i < 4; ++i) units += static_cast<char16_t>((code >> (8 * i)) & 0xff);
    // The result can be longer than four bytes, as 0xA9 becomes C2 A9 in UTF-8.
    return Utf16ToUtf8(units.c_str(), 4);
}

// Two lowercase digits per byte, high half first, so 0x0A gives "0a". A count of zero gives an
// empty string without reading bytes.
std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The conversion is given the field's full capacity, not a measured length, so each field passed
// in must have room for kTextLength units.
std::string Text(const char16_t* field) { return Utf16ToUtf8(field, ParseContext::kTextLength); }

// Fills the value of the key just written. A zero code becomes null, so a reader can tell an
// absent code from a string.
void FourCCValue(JsonWriter& j, FourCC code) {
    if (code == 0) {
        j.Null();
    } else {
        j.String(FourCCText(code));
    }
}

// Writes one element of the array the caller has opened; the writer puts the comma between tracks
// when the object begins.
void TrackJson(JsonWriter& j, const TrackInfo& t) {
    j.BeginObject();
    j.Key("trackId"); j.UInt(t.trackId);
    j.Key("handlerType"); FourCCValue(j, t.handlerType);
    j.Key("sampleFormat"); FourCCValue(j, t.sampleFormat);
    j.Key("language"); j.UInt(t.language);
    j.Key("noSyncSamples"); j.Int(t.noSyncSamples);
    // Hex because String needs valid UTF-8 and these are raw bytes. sizeof covers the whole field,
    // unused tail included, and works only while the field is an array.
    j.Key("compressorName"); j.String(Hex(t.compressorName, sizeof t.compressorName));
    j.Key("averageBitrate"); j.UInt(t.averageBitrate);
    j.Key("totalSampleBytes"); j.UInt(t.totalSampleBytes);
    j.Key("maxSampleSize"); j.UInt(t.maxSampleSize);
    j.Key("mediaTimescale"); j.Int(t.mediaTimescale);
    j.Key("mediaDuration"); j.UInt(t.mediaDuration);
    // Width and height of the track are written raw, as 16.16 fixed point: 125829120 here is
    // 1920.000000 in the text form.
    j.Key("trackWidth"); j.UInt(t.trackWidth);
    j.Key("trackHeight"); j.UInt(t.trackHeight);
    j.Key("width"); j.UInt(t.width);
    j.Key("height"); j.UInt(t.height);
    j.Key("depth"); j.UInt(t.depth);
    j.Key("sampleCount"); j.UInt(t.sampleCount);
    j.Key("frameRateScale"); j.UInt(t.frameRateScale);
    j.Key("frameDuration"); j.UInt(t.frameDuration);
    j.Key("volume"); j.UInt(t.volume);
    j.Key("sampleRate"); j.UInt(t.sampleRate);
    j.Key("bitsPerSample"); j.Int(t.bitsPerSample);
    j.Key("channelCount"); j.Int(t.channelCount);
    j.Key("compressionId"); j.Int(t.compressionId);
    j.Key("samplesPerPacket"); j.Int(t.samplesPerPacket);
    j.Key("bytesPerPacket"); j.UInt(t.bytesPerPacket);
    j.Key("bytesPerFrame"); j.Int(t.bytesPerFrame);
    j.Key("decoderConfig");
    // A null pointer gives null, while a configuration of size zero gives an empty string; the
    // size follows under its own key in either case.
    if (t.decoderConfig) {
        j.String(Hex(t.decoderConfig, t.decoderConfigSize));
    } else {
        j.Null();
    }
    j.Key("decoderConfigSize"); j.UInt(t.decoderConfigSize);
    j.Key("timeToSample");
    // An empty list still gives [], so readers find the key in every track.
    j.BeginArray();
    for (const TimeToSampleEntry& e : t.timeToSample) {
        j.BeginObject();
        j.Key("count"); j.UInt(e.count);
        j.Key("delta"); j.UInt(e.delta);
        j.EndObject();
    }
    j.EndArray();
    j.Key("sampleSizes");
    j.BeginArray();
    for (uint32_t size : t.sampleSizes) j.UInt(size);
    j.EndArray();
    j.Key("chunkOffsets");
    j.BeginArray();
    // Offsets are 64-bit, and a JSON reader that holds numbers as doubles loses exactness above
    // 2^53.
    for (uint64_t offset : t.chunkOffsets) j.UInt(offset);
    j.EndArray();
    j.Key("sampleToChunk");
    j.BeginArray();
    for (const SampleToChunkEntry& e : t.sampleToChunk) {
        j.BeginObject();
        j.Key("firstChunk"); j.UInt(e.firstChunk);
        j.Key("samplesPerChunk"); j.UInt(e.samplesPerChunk);
        j.Key("sampleDescriptionIndex"); j.UInt(e.sampleDescriptionIndex);
        j.EndObject();
    }
    j.EndArray();
    j.Key("constantSizeSampleCount"); j.UInt(t.constantSizeSampleCount);
    j.Key("constantSampleSize"); j.UInt(t.constantSampleSize);
    j.Key("hasEditList"); j.UInt(t.hasEditList);
    j.Key("editList");
    j.BeginArray();
    for (const EditEntry& e : t.editList) {
        j.BeginObject();
        j.Key("segmentDuration"); j.Int(e.segmentDuration);
        // Signed, because an edit list marks an empty edit with a media time of -1.
        j.Key("mediaTime"); j.Int(e.mediaTime);
        j.Key("mediaRate"); j.UInt(e.mediaRate);
        j.EndObject();
    }
    j.EndArray();
    j.Key("movieTimescale"); j.UInt(t.movieTimescale);
    j.EndObject();
}

}  // namespace

std::string ModelAsJson(const InspectResult& r) {
    JsonWriter j;
    j.BeginObject();
    // Different names can give the same text here once bad bytes are replaced; pathBytes then
    // tells them apart. For caf followed by byte E9 it is "636166e9".
    j.Key("path"); j.String(LossyUtf8(r.path));
    if (!IsValidUtf8(r.path)) {
        j.Key("pathBytes"); j.String(HexOf(r.path));
    }
    j.Key("verdict"); j.Int(r.verdict);
    j.Key("parsed"); j.Bool(r.parsed);
    j.Key("reason"); j.Int(r.reason);
    // Both a missing parser and a parser without a context end up as null, and the rest of the
    // function tests only this pointer.
    const ParseContext* c = r.parser ? r.parser->context : nullptr;
    j.Key("context");
    if (c) {
        j.BeginObject();
        j.Key("fileKind"); j.Int(c->fileKind);
        j.Key("majorBrand"); FourCCValue(j, c->majorBrand);
        j.Key("movieTimescale"); j.UInt(c->movieTimescale);
        j.Key("movieDuration"); j.UInt(c->movieDuration);
        // The texts are written even when empty, unlike in the readable form, so the set of
        // context keys is fixed.
        j.Key("artist"); j.String(Text(c->artist));
        j.Key("title"); j.String(Text(c->title));
        j.Key("trackName"); j.String(Text(c->trackName));
        j.Key("album"); j.String(Text(c->album));
        j.Key("date"); j.String(Text(c->date));
        j.Key("genre"); j.String(Text(c->genre));
        j.EndObject();
    } else {
        j.Null();
    }
    j.Key("tracks");
    j.BeginArray();
    // Without a context, tracks stays an empty array and not null, so a reader can loop over it
    // without a special case.
    if (c) {
        for (const TrackInfo* t : c->tracks) TrackJson(j, *t);
    }
    j.EndArray();
    j.Key("log");
    j.BeginArray();
    // String does not check its input, so the log lines must already be valid UTF-8.
    for (const std::string& line : r.log) j.String(line);
    j.EndArray();
    j.EndObject();
    // Newlines inside strings are escaped by the writer, so this is the only one and the object is
    // exactly one line.
    return j.Text() + "\n";
}

namespace {

// Unlisted kinds share one name; the caller prints the number beside it, so they can still be told
// apart.
const char* FileKindName(int32_t kind) {
    switch (kind) {
        case 1: return "ISO/MP4";
        case 2: return "QuickTime";
        case 3: return "3GPP";
        case 4: return "MSNV";
        case 5: return "3GPP2";
        default: return "unknown";
    }
}

// A zero code becomes a bare dash, which cannot be taken for a real code because those are in
// quotes.
std::string Quoted(FourCC code) { return code ? "'" + FourCCText(code) + "'" : "-"; }

// Long lists are cut in the readable form; the JSON form holds them whole.
constexpr uint32_t kListPreview = 8;

// Works for any array with Count() and an index operator; format turns one element into text, so
// each list chooses its own notation.
template <typename Array, typename Format>
void AppendList(std::string& out, const char* name, const Array& items, Format format) {
    char head[96];
    std::snprintf(head, sizeof head, "    %-24s %u entries", name, items.Count());
    out += head;
    // Ten items print as "10 entries: " with the first eight and then ", ..."; an empty list
    // prints only "0 entries".
    for (uint32_t i = 0; i < items.Count() && i < kListPreview; ++i) out += (i ? ", " : ": ") + format(items[i]);
    if (items.Count() > kListPreview) out += ", ...";
    out += "\n";
}

void Line(std::string& out, const char* name, const std::string& value) {
    char head[64];
    // Only the name goes through the fixed buffer. The value is appended as a string, so a long
    // hex dump is not cut.
    std::snprintf(head, sizeof head, "    %-24s ", name);
    out += head + value + "\n";
}

}  // namespace

std::string ModelAsText(const InspectResult& r) {
    std::string out;
    // Escaping keeps a name with a newline on one line, so the indented lines below cannot be
    // imitated by a file name.
    out += EscapeForLine(r.path) + "\n";
    // Any nonzero verdict reads as protected here; the JSON form gives the number itself.
    out += std::string("  verdict: ") + (r.verdict ? "protected" : "not protected") + "\n";
    out += std::string("  parsed:  ") + (r.parsed ? "yes" : "no") + " (reason " + std::to_string(r.reason) + ")\n";
    const ParseContext* c = r.parser ? r.parser->context : nullptr;
    // With no context the text ends after its three heading lines.
    if (!c) return out;
    out += "  context:\n";
    Line(out, "fileKind", std::to_string(c->fileKind) + " (" + FileKindName(c->fileKind) + ")");
    Line(out, "majorBrand", Quoted(c->majorBrand));
    Line(out, "movieTimescale", std::to_string(c->movieTimescale));
    Line(out, "movieDuration", std::to_string(c->movieDuration));
    const std::pair<const char*, const char16_t*> texts[] = {{"artist", c->artist}, {"title", c->title},
                                                             {"trackName", c->trackName}, {"album", c->album},
                                                             {"date", c->date}, {"genre", c->genre}};
    for (const auto& [name, field] : texts) {
        // A field whose first unit is zero is empty and left out. Escaping comes after the
        // conversion because it works on UTF-8 bytes, and it keeps a title with line breaks on one
        // line.
        if (field[0]) Line(out, name, "\"" + EscapeForLine(Text(field)) + "\"");
    }
    uint32_t index = 0;
    for (const TrackInfo* tp : c->tracks) {
        const TrackInfo& t = *tp;
        // The index is the position in the list, from zero; the trackId is the stored value and
        // need not match it.
        out += "  track " + std::to_string(index++) + " (trackId " + std::to_string(t.trackId) + "):\n";
        Line(out, "handlerType", Quoted(t.handlerType));
        Line(out, "sampleFormat", Quoted(t.sampleFormat));
        Line(out, "language", std::to_string(t.language));
        Line(out, "mediaTimescale", std::to_string(t.mediaTimescale));
        Line(out, "mediaDuration", std::to_string(t.mediaDuration));
        // Dividing by a floating 65536.0 keeps the fraction of the 16.16 value: 41975808 prints as
        // 640.500000.
        Line(out, "trackWidth x Height", std::to_string(t.trackWidth / 65536.0) + " x " + std::to_string(t.trackHeight / 65536.0));
        Line(out, "volume", std::to_string(t.volume));
        Line(out, "width x height x depth", std::to_string(t.width) + " x " + std::to_string(t.height) + " x " + std::to_string(t.depth));
        Line(out, "compressorName", Hex(t.compressorName, sizeof t.compressorName));
        Line(out, "sampleRate", std::to_string(t.sampleRate));
        Line(out, "channelCount", std::to_string(t.channelCount));
        Line(out, "bitsPerSample", std::to_string(t.bitsPerSample));
        Line(out, "compressionId", std::to_string(t.compressionId));
        Line(out, "samplesPerPacket", std::to_string(t.samplesPerPacket));
        Line(out, "bytesPerPacket", std::to_string(t.bytesPerPacket));
        Line(out, "bytesPerFrame", std::to_string(t.bytesPerFrame));
        // Written whole, as the preview limit applies only to lists; a dash means there is no
        // configuration.
        Line(out, "decoderConfig", t.decoderConfig ? Hex(t.decoderConfig, t.decoderConfigSize) : "-");
        Line(out, "decoderConfigSize", std::to_string(t.decoderConfigSize));
        Line(out, "sampleCount", std::to_string(t.sampleCount));
        // Left as two numbers, so 30000 / 1001 stays exact and a zero duration needs no special
        // case.
        Line(out, "frameRate", std::to_string(t.frameRateScale) + " / " + std::to_string(t.frameDuration));
        Line(out, "noSyncSamples", std::to_string(t.noSyncSamples));
        Line(out, "totalSampleBytes", std::to_string(t.totalSampleBytes));
        Line(out, "maxSampleSize", std::to_string(t.maxSampleSize));
        Line(out, "averageBitrate", std::to_string(t.averageBitrate));
        Line(out, "constantSizeSampleCount", std::to_string(t.constantSizeSampleCount));
        Line(out, "constantSampleSize", std::to_string(t.constantSampleSize));
        // "100x1024" stands for 100 samples in a row with a delta of 1024 each.
        AppendList(out, "timeToSample", t.timeToSample, [](const TimeToSampleEntry& e) {
            return std::to_string(e.count) + "x" + std::to_string(e.delta);
        });
        AppendList(out, "sampleSizes", t.sampleSizes, [](uint32_t v) { return std::to_string(v); });
        AppendList(out, "chunkOffsets", t.chunkOffsets, [](uint64_t v) { return std::to_string(v); });
        // The order in the parentheses is first chunk, samples per chunk, description index, the
        // same as in the JSON keys.
        AppendList(out, "sampleToChunk", t.sampleToChunk, [](const SampleToChunkEntry& e) {
            return "(" + std::to_string(e.firstChunk) + "," + std::to_string(e.samplesPerChunk) + "," +
                   std::to_string(e.sampleDescriptionIndex) + ")";
        });
        Line(out, "hasEditList", std::to_string(t.hasEditList));
        AppendList(out, "editList", t.editList, [](const EditEntry& e) {
            return "(" + std::to_string(e.segmentDuration) + "," + std::to_string(e.mediaTime) + "," +
                   std::to_string(e.mediaRate) + ")";
        });
        Line(out, "movieTimescale", std::to_string(t.movieTimescale));
    }
    // The heading appears only when there are diagnostics, whereas the JSON form writes an empty
    // array.
    if (!r.log.empty()) {
        out += "  log:\n";
        for (const std::string& line : r.log) out += "    " + line + "\n";
    }
    return out;
}
