#pragma once
#include "BoxBase.h"

class BoxIlst;

// Metadata box inside the user data: version and flags, then children, of which only the item
// list is read.
class BoxMeta : public BoxBase {
public:
    ~BoxMeta() override;
    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    BoxIlst* ilstBox = nullptr;  // owned; a later ilst child is parsed by the same object
};
