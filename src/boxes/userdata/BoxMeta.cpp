#include "BoxMeta.h"
#include "BoxIlst.h"
#include "BoxUDTA.h"

BoxMeta::~BoxMeta() { delete ilstBox; }

// Metadata box: 4 bytes of version and flags, then children; the item list's texts go into the
// context, every other child (the handler included) is skipped.
int BoxMeta::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    reader->Skip(4);  // version and flags
    bool ok = WalkUserDataChildren(reader, payloadSize, 4, [&](FourCC type, int64_t childSize) {
        if (type != MakeFourCC("ilst")) return ChildResult::kUnknown;
        if (!ilstBox) ilstBox = NewBox<BoxIlst>();
        if (!ilstBox) {
            reader->Skip(childSize);
            return ChildResult::kFailed;
        }
        return ilstBox->Parse(reader, childSize, context) ? ChildResult::kParsed : ChildResult::kFailed;
    });
    return ok ? 1 : 0;
}
