#include "BoxSTSC.h"
// Placeholder until this box is parsed: the default parser skips it.
void BoxSTSC::AppendChunk(uint32_t, uint32_t) {}
