#pragma once
#include "BoxBase.h"

class BoxMeta;

// User data box of the movie: its text items go into the context's texts.
class BoxUDTA : public BoxBase {
public:
    ~BoxUDTA() override;
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxMeta* metaBox = nullptr;  // owned; a later meta child is parsed by the same object
};

// The text field of the context that an item type (©ART, ©aut, ©nam, ...) fills, or null for
// any other type or without a context. Fields hold ParseContext::kTextLength units.
char16_t* UserDataTextField(ParseContext* context, FourCC itemType);

// Reads one QuickTime text item (u16 text length, u16 language, text bytes) of `itemSize`
// payload bytes into `field`, and leaves the reader at the end of the item. A text length of 0
// stores nothing. Returns 0 without reading for a missing reader or a negative size, else 1.
int ReadTextItem(mmStreamReader* reader, int64_t itemSize, char16_t* field);

// Reads one item of an item list: either a QuickTime text item (its first u16 is not 0) or a
// `data` box whose value is text (type indicator 1). Leaves the reader at the end of the item.
// Returns 0 without reading for a missing reader or a negative size, else 1.
int ReadListItem(mmStreamReader* reader, int64_t itemSize, char16_t* field);

// The loop rules of udta, meta and ilst: a child shorter than its own 8-byte header (sizes 1 to
// 7; the 64-bit form is not read here) cannot be framed, so the remaining children are not read.
constexpr ChildLoopRules kUserDataLoopRules = [] {
    ChildLoopRules rules;
    rules.stopOnShortHeader = true;
    return rules;
}();
