#include "BoxVMHD.h"
// No members of its own: the default parser skips the payload whole.
