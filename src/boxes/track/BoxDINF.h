#pragma once
#include "BoxBase.h"

// Data information box: where the media data lives; its content is skipped.
class BoxDINF : public BoxBase {};
