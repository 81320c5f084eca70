#include "BoxMVEX.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxMVEX::~BoxMVEX() = default;
