#pragma once
#include "BoxBase.h"

class BoxMeta;

// User data box of the movie: its text items go into the context's texts.
class BoxUDTA : public BoxBase {
public:
    ~BoxUDTA() override;

    BoxMeta* metaBox = nullptr;
};
