#include "BoxUDTA.h"
#include "BoxMeta.h"
#include "TextConv.h"

namespace {

// The conversion buffer: at most 259 text bytes and the terminating zero. Longer texts are cut
// there, which also keeps the converted text (at most one UTF-16 unit per byte) inside a field.
constexpr int64_t kTextBufferBytes = 260;

// Reads `count` text bytes (at most 259; the caller skips the rest) and writes their conversion
// into the field. Returns the number of bytes read.
int64_t ReadTextBytes(mmStreamReader* reader, int64_t count, char16_t* field) {
    char buffer[kTextBufferBytes] = {};
    int64_t take = count < 0 ? 0 : count;
    if (take > kTextBufferBytes - 1) take = kTextBufferBytes - 1;
    if (take > 0) reader->ReadBytes(buffer, static_cast<int32_t>(take));
    if (field) ConvertTextToField(buffer, field, ParseContext::kTextLength);
    return take;
}

// The rest of a QuickTime text item whose text length has been read: the language code, then
// the text, cut to what the item holds. Returns the item bytes consumed, the length included.
int64_t ReadQuickTimeText(mmStreamReader* reader, uint32_t textLength, int64_t itemSize, char16_t* field) {
    reader->ReadU16BE();  // language code, not kept
    int64_t count = textLength;
    if (itemSize - 4 < count) count = itemSize - 4;
    return 4 + ReadTextBytes(reader, count, field);
}

}  // namespace

char16_t* UserDataTextField(ParseContext* context, FourCC itemType) {
    if (!context) return nullptr;
    switch (itemType) {
        case fourcc::cART:
        case fourcc::caut: return context->artist;
        case fourcc::cnam: return context->title;
        case fourcc::ctrk: return context->trackName;
        case fourcc::calb: return context->album;
        case fourcc::cday: return context->date;
        case fourcc::cgen: return context->genre;
        default: return nullptr;
    }
}

int ReadTextItem(mmStreamReader* reader, int64_t itemSize, char16_t* field) {
    if (!reader || itemSize < 0) return 0;
    uint32_t textLength = reader->ReadU16BE();
    int64_t consumed = 2;
    if (textLength != 0) consumed = ReadQuickTimeText(reader, textLength, itemSize, field);
    reader->Skip(itemSize - consumed);
    return 1;
}

int ReadListItem(mmStreamReader* reader, int64_t itemSize, char16_t* field) {
    if (!reader || itemSize < 0) return 0;
    uint32_t textLength = reader->ReadU16BE();
    int64_t consumed = 2;
    if (textLength != 0) {
        consumed = ReadQuickTimeText(reader, textLength, itemSize, field);
    } else {
        // A data box: the u16 just read is the high half of its size.
        reader->Skip(-2);
        int64_t dataSize = reader->ReadU32BE();
        if (dataSize > itemSize) dataSize = itemSize;
        FourCC type = reader->ReadU32LE();
        consumed = 8;
        if (dataSize != 0 && type == fourcc::data) {
            uint32_t indicator = reader->ReadU32BE();
            reader->ReadU32BE();  // locale, not kept
            consumed = 16;
            if (indicator == 1 && dataSize >= 16) consumed += ReadTextBytes(reader, dataSize - 16, field);
        }
    }
    reader->Skip(itemSize - consumed);
    return 1;
}

BoxUDTA::~BoxUDTA() { delete metaBox; }

// User data: QuickTime text items and metadata boxes. Writes the six texts of the context
// (artist, title, track name, album, date, genre); the last item of a kind wins.
int BoxUDTA::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    const int reason = RunChildLoop(reader, payloadSize, 0, kUserDataLoopRules, [&](const BoxHeader& child) {
        if (char16_t* field = UserDataTextField(context, child.type)) {
            // A text item always reads; what it cannot hold it leaves out.
            (void)ReadTextItem(reader, child.PayloadSize(), field);
            return ChildResult::kParsed;
        }
        switch (child.type) {
            case fourcc::meta: return ParseReusing(metaBox, reader, child, context);
            default: return ChildResult::kUnknown;
        }
    });
    return reason == 0 ? 1 : 0;
}
