#pragma once
#include <cstdint>

class BoxMOOF;
class BoxMOOV;
class BoxTRAF;
class BoxTRAK;
class BoxTREX;
class ParseContext;
class mmStreamReader;

// Appends the samples of a parsed movie fragment to the tables of the movie's tracks. The runs'
// records are read from `reader`, the stream the fragment was parsed from, a window at a time;
// the reader is left where it was. Does nothing without a movie box or without its movie
// extends box. With a context, the samples merged over the whole file are counted there and
// never exceed the stream's size in bytes (every real sample takes at least one byte of the
// file, a record or its data).
void MergeFragment(BoxMOOF* fragment, BoxMOOV* movie, mmStreamReader* reader, ParseContext* context = nullptr);

// Appends the samples of one track fragment to the track's tables, resolving what the runs do
// not state from the fragment header and then from the track extends defaults. Merges at most
// `sampleBudget` samples and returns how many it merged.
uint64_t MergeTrackFragment(BoxTREX* trackExtends, BoxTRAK* trackBox, BoxTRAF* fragment, mmStreamReader* reader,
                            uint64_t sampleBudget = UINT64_MAX);
