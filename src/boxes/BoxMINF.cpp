#include "BoxMINF.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxMINF::~BoxMINF() = default;
