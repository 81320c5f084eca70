#include "BoxTRAK.h"
// Placeholder until this box is parsed: the default parser skips it.
BoxTRAK::~BoxTRAK() = default;
