#include "BoxSTSS.h"
// Placeholder until this box is parsed: the default parser skips it.
void BoxSTSS::AppendSyncSample(uint32_t) {}
