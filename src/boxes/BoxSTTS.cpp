#include "BoxSTTS.h"
// Placeholder until this box is parsed: the default parser skips it.
void BoxSTTS::AppendSample(uint32_t) {}
void BoxSTTS::RebuildSoundTimeToSample() {}
