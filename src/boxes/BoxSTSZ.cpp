#include "BoxSTSZ.h"
// Placeholder until this box is parsed: the default parser skips it.
void BoxSTSZ::AppendSampleSize(uint32_t) {}
