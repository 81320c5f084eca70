#pragma once
#include <cstdint>
#include "FourCC.h"
#include "GrowArray.h"
#include "Log.h"
#include "TrackIndex.h"
#include "TrackInfo.h"

// The kind of file, from the file type box's brands; QuickTime files without one are told by
// their first box. The numbers are those the tool shows.
enum class FileKind : int32_t {
    kUnknown = 0,
    kIso = 1,        // isom, mp41, mp42
    kQuickTime = 2,  // qt, or a QuickTime first box
    k3gp4 = 3,
    kMsnv = 4,
    k3g2a = 5,
};

// What one parse learns about the file as a whole, and one record per track header met.
class ParseContext {
public:
    static constexpr int kTextLength = 260;

    ParseContext() = default;
    ~ParseContext();
    ParseContext(const ParseContext&) = delete;
    ParseContext& operator=(const ParseContext&) = delete;

    // Appends a fresh record for the track ID; the current record does not change.
    // Returns null when the record cannot be allocated.
    TrackInfo* CreateTrack(uint32_t trackId);
    // Makes the first record with this track ID current; without one the current record stays.
    void SelectTrack(uint32_t trackId);
    // The current record, or null before the first selected track header.
    TrackInfo* GetCurrentTrack();

    char16_t artist[kTextLength] = {};
    char16_t title[kTextLength] = {};
    char16_t trackName[kTextLength] = {};
    char16_t album[kTextLength] = {};
    char16_t date[kTextLength] = {};
    char16_t genre[kTextLength] = {};
    FileKind fileKind = FileKind::kUnknown;
    FourCC majorBrand = 0;
    uint32_t movieTimescale = 1000;
    uint64_t movieDuration = 0;
    GrowArray<TrackInfo*> tracks;  // owned, in creation order
    int32_t currentTrackIndex = -1;
    uint64_t fragmentSamples = 0;  // samples the fragment merge has added to the tracks so far
    LogTarget log;                 // where this parse's diagnostics go
    // False when the caller wants the verdict alone: the records created from then on count the
    // entries of their sound lists (sample sizes, time-to-sample runs, chunk offsets and
    // sample-to-chunk runs), charging the budget as if they held them, but keep none of them
    // (only the last sample-to-chunk run, which the parse reads back): only the parse model shows them.
    bool keepSoundLists = true;
    // True when the reader stays open for as long as the parsed boxes are used (a whole-file
    // parse): large sample tables may then pass through the reader's buffer instead of being
    // copied, since their bytes can be read again from the file should anything ask for them.
    bool streamTables = false;

private:
    // The first record of each track ID among tracks[0, indexedTracks), for SelectTrack.
    TrackIndex firstOfId;
    uint32_t indexedTracks = 0;
};
