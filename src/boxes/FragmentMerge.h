#pragma once

class BoxMOOF;
class BoxMOOV;

// Appends the samples of a parsed movie fragment to the tables of the movie's tracks.
// Does nothing without a movie box or without its movie extends box.
void MergeFragment(BoxMOOF* fragment, BoxMOOV* movie);
