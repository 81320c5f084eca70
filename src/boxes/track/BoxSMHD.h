#pragma once
#include "BoxBase.h"

// Sound media header; its content is skipped.
class BoxSMHD : public BoxBase {};
