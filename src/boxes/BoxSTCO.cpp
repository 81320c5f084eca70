#include "BoxSTCO.h"
// Placeholder until this box is parsed: the default parser skips it.
void BoxSTCO::AppendChunkOffset(uint64_t) {}
