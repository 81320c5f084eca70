#include <gtest/gtest.h>
#include <algorithm>
#include <clocale>
#include <memory>
#include <string>
#include "BoxIlst.h"
#include "BoxMeta.h"
#include "BoxUDTA.h"
#include "ParseHelpers.h"

using namespace bb;

namespace {

// A QuickTime text item box: text length, language code, text.
Bytes TextItem(const std::string& type, const std::string& text, int lengthDelta = 0) {
    return Box(type, {U16(static_cast<uint32_t>(static_cast<int>(text.size()) + lengthDelta)), U16(0x55C4), Str(text)});
}
// An item list entry holding a data box.
Bytes DataItem(const std::string& type, uint32_t indicator, const std::string& value) {
    return Box(type, {Box("data", {U32(indicator), U32(0), Str(value)})});
}
Bytes Meta(std::initializer_list<Bytes> children) {
    return FullBox("meta", 0, 0, {FullBox("hdlr", 0, 0, {U32(0), Str("mdir"), Str("tvix"), Zeros(9)}), Cat(children)});
}

// The text of a field; checks that everything after it is zero.
std::u16string Text(const char16_t* field) {
    std::u16string all(field, ParseContext::kTextLength);
    size_t end = all.find(u'\0');
    EXPECT_NE(end, std::u16string::npos) << "field not terminated";
    if (end == std::u16string::npos) return all;
    for (size_t i = end; i < all.size(); ++i) EXPECT_EQ(all[i], 0) << "at " << i;
    return all.substr(0, end);
}

void Preset(char16_t* field, const std::u16string& text) {
    std::fill(field, field + ParseContext::kTextLength, 0);
    std::copy(text.begin(), text.end(), field);
}

template <typename T>
void ExpectParsedToEnd(T& box, const Bytes& bytes, ParseContext* context) {
    Parsed parsed = ParseBox(box, bytes, context);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(bytes.size()));
}

}  // namespace

TEST(BoxUDTA, EachTextItemFillsItsField) {
    struct Field {
        const char* type;
        char16_t* (*get)(ParseContext&);
    };
    const Field fields[] = {
        {"\251ART", [](ParseContext& c) { return c.artist; }}, {"\251aut", [](ParseContext& c) { return c.artist; }},
        {"\251nam", [](ParseContext& c) { return c.title; }},  {"\251trk", [](ParseContext& c) { return c.trackName; }},
        {"\251alb", [](ParseContext& c) { return c.album; }},  {"\251day", [](ParseContext& c) { return c.date; }},
        {"\251gen", [](ParseContext& c) { return c.genre; }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.type);
        ParseContext context;
        BoxUDTA udta;
        ExpectParsedToEnd(udta, Box("udta", {TextItem(f.type, "Hello")}), &context);
        EXPECT_EQ(Text(f.get(context)), u"Hello") << f.type + 1;
        int filled = 0;
        for (char16_t* field :
             {context.artist, context.title, context.trackName, context.album, context.date, context.genre})
            filled += field[0] != 0;
        EXPECT_EQ(filled, 1) << f.type + 1;
    }
}

TEST(BoxUDTA, LastItemOfAFieldWinsAndOtherChildrenAreSkipped) {
    ParseContext context;
    BoxUDTA udta;
    Bytes box =
        Box("udta", {TextItem("\251ART", "First artist"), Box("free", {Zeros(5)}), TextItem("\251aut", "Author"),
                     TextItem("name", "not a text of ours"), TextItem("\251day", "2001")});
    ExpectParsedToEnd(udta, box, &context);
    EXPECT_EQ(Text(context.artist), u"Author");
    EXPECT_EQ(Text(context.date), u"2001");
    EXPECT_EQ(udta.metaBox, nullptr);
}

TEST(BoxUDTA, TextItemLengthIsCutToTheItemAndZeroLengthKeepsTheField) {
    ParseContext context;
    Preset(context.title, u"kept");
    BoxUDTA udta;
    // A length 10 bytes beyond the item is cut to the item's payload less 4 bytes; the item that
    // follows is still framed by its own size.
    Bytes box = Box("udta", {TextItem("\251alb", "Album", 10), TextItem("\251nam", "", 0),
                             Box("\251gen", {U16(0), U16(0), Str("ignored")})});
    ExpectParsedToEnd(udta, box, &context);
    EXPECT_EQ(Text(context.album), u"Album");
    EXPECT_EQ(Text(context.title), u"kept");
    EXPECT_EQ(Text(context.genre), u"");
}

// Texts of 260 bytes or more keep their first 259 bytes; the rest of the item is skipped.
TEST(BoxUDTA, LongTextsAreCutTo259Bytes) {
    ParseContext context;
    BoxUDTA udta;
    std::string text(300, 'q');
    std::string value(1000, 'v');
    Bytes box = Box("udta", {TextItem("\251nam", text), TextItem("\251day", std::string(259, 'd')),
                             Meta({Box("ilst", {DataItem("\251alb", 1, value), DataItem("\251gen", 1, "Jazz")})})});
    ExpectParsedToEnd(udta, box, &context);
    EXPECT_EQ(Text(context.title), std::u16string(259, u'q'));
    EXPECT_EQ(Text(context.date), std::u16string(259, u'd'));
    EXPECT_EQ(Text(context.album), std::u16string(259, u'v'));
    EXPECT_EQ(Text(context.genre), u"Jazz");
}

TEST(BoxUDTA, MetaItemListFillsFieldsFromTextDataOnly) {
    ParseContext context;
    Preset(context.genre, u"kept");
    BoxUDTA udta;
    Bytes box = Box(
        "udta",
        {Meta({Box("ilst", {DataItem("\251alb", 1, "Blue Album"), DataItem("\251gen", 21, std::string("\x00\x11", 2)),
                            TextItem("\251nam", "Quick"), DataItem("trkn", 1, "not a text of ours")})})});
    ExpectParsedToEnd(udta, box, &context);
    EXPECT_EQ(Text(context.album), u"Blue Album");
    EXPECT_EQ(Text(context.title), u"Quick");
    EXPECT_EQ(Text(context.genre), u"kept");
    ASSERT_NE(udta.metaBox, nullptr);
    EXPECT_NE(udta.metaBox->ilstBox, nullptr);
}

TEST(BoxUDTA, LaterMetaAndIlstBoxesAreParsedByTheObjectsHeld) {
    ParseContext context;
    BoxUDTA udta;
    ExpectParsedToEnd(udta, Box("udta", {Meta({Box("ilst", {DataItem("\251nam", 1, "One")})})}), &context);
    ASSERT_NE(udta.metaBox, nullptr);
    BoxMeta* meta = udta.metaBox;
    BoxIlst* ilst = meta->ilstBox;
    ASSERT_NE(ilst, nullptr);

    Bytes box = Box(
        "udta", {Meta({Box("ilst", {DataItem("\251day", 1, "1999")})}),
                 Meta({Box("ilst", {DataItem("\251alb", 1, "Two")}), Box("ilst", {DataItem("\251gen", 1, "Pop")})})});
    ExpectParsedToEnd(udta, box, &context);
    EXPECT_EQ(udta.metaBox, meta);
    EXPECT_EQ(meta->ilstBox, ilst);
    EXPECT_EQ(Text(context.title), u"One");
    EXPECT_EQ(Text(context.date), u"1999");
    EXPECT_EQ(Text(context.album), u"Two");
    EXPECT_EQ(Text(context.genre), u"Pop");
}

TEST(ReadListItem, DataBoxForms) {
    struct Case {
        const char* name;
        Bytes item;  // the item's payload
        std::u16string expected;
    };
    const Case cases[] = {
        {"text", Box("data", {U32(1), U32(0), Str("Text")}), u"Text"},
        {"integer", Box("data", {U32(21), U32(0), U16(7)}), u"kept"},
        {"other type", Box("datx", {U32(1), U32(0), Str("Text")}), u"kept"},
        {"size 0", BoxWithSize(0, "data", {U32(1), U32(0), Str("Text")}), u"kept"},
        {"size below 16", BoxWithSize(12, "data", {U32(1), U32(0), Str("Text")}), u"kept"},
        {"size 16", BoxWithSize(16, "data", {U32(1), U32(0), Str("Text")}), u""},
        {"size beyond the item", BoxWithSize(500, "data", {U32(1), U32(0), Str("Text")}), u"Text"},
        {"value shorter than its size", BoxWithSize(22, "data", {U32(1), U32(0), Str("Text")}), u"Text"},
        {"cut inside the header", Cat({U32(40), Str("da")}), u"kept"},
        {"QuickTime form", Cat({U16(3), U16(0), Str("Textual")}), u"Tex"},
        {"QuickTime form, long length", Cat({U16(300), U16(0), Str("Text")}), u"Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseContext context;
        Preset(context.title, u"kept");
        Bytes item = c.item;
        Bytes bytes = Cat({item, Str("NEXT")});  // bytes after the item must not be taken as text
        auto reader = Reader(bytes);
        EXPECT_EQ(ReadListItem(reader.get(), static_cast<int64_t>(item.size()), context.title), 1) << c.name;
        EXPECT_EQ(reader->Tell(), static_cast<int64_t>(item.size())) << c.name;
        EXPECT_EQ(Text(context.title), c.expected) << c.name;
    }
}

TEST(ReadItems, GuardsAndShortItems) {
    ParseContext context;
    Preset(context.title, u"kept");
    Bytes bytes = Cat({U16(5), U16(0), Str("Hello")});
    auto reader = Reader(bytes);
    EXPECT_EQ(ReadTextItem(reader.get(), -1, context.title), 0);
    EXPECT_EQ(ReadListItem(reader.get(), -1, context.title), 0);
    EXPECT_EQ(reader->Tell(), 0);
    EXPECT_EQ(ReadTextItem(nullptr, 9, context.title), 0);
    EXPECT_EQ(ReadListItem(nullptr, 9, context.title), 0);
    EXPECT_EQ(Text(context.title), u"kept");

    // An item too short for its language code holds no text bytes: the field is written empty
    // and the reader still ends at the end of the item.
    for (int64_t size : {0, 2, 3, 4}) {
        Preset(context.title, u"kept");
        reader = Reader(bytes);
        EXPECT_EQ(ReadTextItem(reader.get(), size, context.title), 1);
        EXPECT_EQ(reader->Tell(), size);
        EXPECT_EQ(Text(context.title), u"") << size;
    }
    // A null field reads nothing into memory but still passes over the item.
    reader = Reader(bytes);
    EXPECT_EQ(ReadTextItem(reader.get(), 9, nullptr), 1);
    EXPECT_EQ(reader->Tell(), 9);
}

TEST(UserDataBoxes, GuardsAndShortPayloads) {
    ParseContext context;
    Bytes bytes = Zeros(16);
    BoxUDTA udta;
    BoxMeta meta;
    BoxIlst ilst;
    auto reader = Reader(bytes);
    EXPECT_EQ(udta.Parse(nullptr, 8, &context), 0);
    EXPECT_EQ(meta.Parse(nullptr, 8, &context), 0);
    EXPECT_EQ(ilst.Parse(nullptr, 8, &context), 0);
    EXPECT_EQ(udta.Parse(reader.get(), -1, &context), 0);
    EXPECT_EQ(meta.Parse(reader.get(), -1, &context), 0);
    EXPECT_EQ(ilst.Parse(reader.get(), -1, &context), 0);
    EXPECT_EQ(reader->Tell(), 0);
    // A meta box too short for its version and flags ends where its payload ends.
    Parsed parsed = ParseBox(meta, Cat({U32(10), Str("meta"), U16(0), Zeros(8)}), &context, 2);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), 10);
    // Without a context the texts have nowhere to go: the items are passed over.
    ExpectParsedToEnd(udta, Box("udta", {TextItem("\251nam", "x"), Meta({Box("ilst", {DataItem("\251alb", 1, "y")})})}),
                      nullptr);
}

// A child shorter than its 8-byte header (the 64-bit form included, which these walks do not
// read) ends the walk of its container: the container still succeeds and ends at its payload's
// end, and later children are not read.
TEST(UserDataBoxes, ChildSizeBelowItsHeaderEndsTheWalk) {
    for (uint32_t size = 1; size < 8; ++size) {
        Bytes bad = Cat({U32(size), Str("\251nam"), U64(40)});
        Bytes after = TextItem("\251alb", "After");
        struct Container {
            const char* name;
            Bytes box;
            BoxBase* (*make)();
        };
        const Container containers[] = {
            {"udta", Box("udta", {TextItem("\251day", "Before"), bad, after}),
             [] { return static_cast<BoxBase*>(new BoxUDTA); }},
            {"meta",
             FullBox("meta", 0, 0,
                     {Box("ilst", {DataItem("\251day", 1, "Before")}), bad,
                      Box("ilst", {DataItem("\251alb", 1, "After")})}),
             [] { return static_cast<BoxBase*>(new BoxMeta); }},
            {"ilst", Box("ilst", {DataItem("\251day", 1, "Before"), bad, DataItem("\251alb", 1, "After")}),
             [] { return static_cast<BoxBase*>(new BoxIlst); }},
        };
        for (const Container& c : containers) {
            SCOPED_TRACE(c.name);
            ParseContext context;
            std::unique_ptr<BoxBase> box(c.make());
            Parsed parsed = ParseBox(*box, c.box, &context);
            EXPECT_EQ(parsed.result, 1) << c.name << " size " << size;
            EXPECT_EQ(parsed.reader->Tell(), static_cast<int64_t>(c.box.size())) << c.name << " size " << size;
            EXPECT_EQ(Text(context.date), u"Before") << c.name << " size " << size;
            EXPECT_EQ(Text(context.album), u"") << c.name << " size " << size;
            EXPECT_EQ(Text(context.title), u"") << c.name << " size " << size;
        }
    }
}

TEST(UserDataBoxes, SizeZeroAndOverlongChildren) {
    ParseContext context;
    BoxUDTA udta;
    // Size 0 runs to the end of the payload.
    Bytes box = Box("udta", {TextItem("\251day", "1984"), BoxWithSize(0, "\251nam", {U16(4), U16(0), Str("Last")})});
    ExpectParsedToEnd(udta, box, &context);
    EXPECT_EQ(Text(context.title), u"Last");
    EXPECT_EQ(Text(context.date), u"1984");

    // Fewer than 8 bytes left: the header read runs over the end, and the walk stops.
    ParseContext context2;
    Bytes shortTail = Cat({U32(8 + 3), Str("udta"), U16(0), U8(0), Str("\251nam"), Zeros(16)});
    Parsed parsed = ParseBox(udta, shortTail, &context2, 3);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), 11);

    // A child claiming more than its parent holds is read with its own size; the parent then
    // moves back to its own end.
    ParseContext context3;
    Bytes overlong = Cat({Box("udta", {BoxWithSize(200, "\251gen", {U16(4), U16(0), Str("Rock")})}), Zeros(200)});
    parsed = ParseBox(udta, overlong, &context3, 8 + 8);
    EXPECT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.reader->Tell(), 8 + 16);
    EXPECT_EQ(Text(context3.genre), u"Rock");
}

// Text bytes are read in the locale's encoding; an explicit UTF-8 locale decodes them.
TEST(UserDataBoxes, TextsAreConvertedFromTheLocaleEncoding) {
    const char* previous = setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    if (!setlocale(LC_ALL, "C.UTF-8") && !setlocale(LC_ALL, "C.utf8")) GTEST_SKIP() << "no UTF-8 locale";
    ParseContext context;
    BoxUDTA udta;
    ExpectParsedToEnd(udta,
                      Box("udta", {TextItem("\251ART", "Bj\xC3\xB6rk"),
                                   Meta({Box("ilst", {DataItem("\251nam", 1, "\xE2\x82\xAC\xFF")})})}),
                      &context);
    setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(Text(context.artist), u"Bj\u00F6rk");
    EXPECT_EQ(Text(context.title), u"\u20AC\uFFFD");
}
