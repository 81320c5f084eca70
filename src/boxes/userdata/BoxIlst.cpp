#include "BoxIlst.h"
#include "BoxUDTA.h"

// Item list: item boxes whose type names the text (©nam, ©ART, ...); each text item or text
// data box is written into its field of the context. Other items are skipped.
int BoxIlst::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    WalkUserDataChildren(reader, payloadSize, 0, [&](FourCC type, int64_t childSize) {
        char16_t* field = UserDataTextField(context, type);
        if (!field) return ChildResult::kUnknown;
        ReadListItem(reader, childSize, field);
        return ChildResult::kParsed;
    });
    return 1;
}
