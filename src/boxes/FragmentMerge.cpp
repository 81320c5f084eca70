#include "FragmentMerge.h"
// Placeholder until fragments are merged.
void MergeFragment(BoxMOOF*, BoxMOOV*) {}
