#include "BoxUDTA.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxUDTA::~BoxUDTA() = default;
