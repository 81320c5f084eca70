#include "BoxSMHD.h"
// No members of its own: the default parser skips the payload whole.
