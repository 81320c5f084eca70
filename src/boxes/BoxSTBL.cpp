#include "BoxSTBL.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxSTBL::~BoxSTBL() = default;
