#include "BoxMOOV.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxMOOV::~BoxMOOV() = default;
BoxTRAK* BoxMOOV::FindTrack(int32_t) const { return nullptr; }
