#pragma once
#include "BoxBase.h"

// Video media header; its content is skipped.
class BoxVMHD : public BoxBase {};
