#include "BoxIlst.h"
#include "BoxUDTA.h"

// Item list: item boxes whose type names the text (©nam, ©ART, ...); each text item or text
// data box is written into its field of the context. Other items are skipped.
int BoxIlst::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 0) return 0;
    // Items never fail: what an item cannot hold it leaves out, so the list always succeeds.
    (void)RunChildLoop(reader, payloadSize, 0, kUserDataLoopRules, [&](const BoxHeader& child) {
        char16_t* field = UserDataTextField(context, child.type);
        if (!field) return ChildResult::kUnknown;
        (void)ReadListItem(reader, child.PayloadSize(), field);
        return ChildResult::kParsed;
    });
    return 1;
}
