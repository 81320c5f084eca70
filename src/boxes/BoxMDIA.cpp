#include "BoxMDIA.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxMDIA::~BoxMDIA() = default;
