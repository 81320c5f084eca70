/*
 * Keeps the track records of one parse and the position of the current one. Creating a record and
 * selecting it are separate steps: CreateTrack appends, SelectTrack looks an ID up through the
 * index or a scan, and GetCurrentTrack turns the stored position into a record. Destroying the
 * context deletes the records.
 */
#include "ParseContext.h"
#include <new>
#include "ParseBudget.h"

TrackInfo::~TrackInfo() {
    delete[] decoderConfig;
    decoderConfig = nullptr;
}

ParseContext::~ParseContext() {
    for (TrackInfo* track : tracks) delete track;
    tracks.Release();
}

TrackInfo* ParseContext::CreateTrack(uint32_t trackId) {
    TrackInfo* track = new (std::nothrow) TrackInfo(trackId);
    if (!track) {
        ParseBudget::NoteAllocationFailed();
        return nullptr;
    }
    if (!keepSoundLists) {
        track->timeToSample.CountOnly();
        track->sampleSizes.CountOnly();
        track->chunkOffsets.CountOnly();
        track->sampleToChunk.CountOnly();
    }
    // The list owns the record only once Append succeeds, so a failed append has to delete it
    // here.
    if (!tracks.Append(track)) {
        delete track;
        return nullptr;
    }
    return track;
}

void ParseContext::SelectTrack(uint32_t trackId) {
    // Records appended since the last call are indexed first; an index that could not grow
    // gives way to the scan, which finds the same record.
    while (indexedTracks < tracks.Count() && firstOfId.AddIfAbsent(tracks[indexedTracks]->trackId, indexedTracks))
        ++indexedTracks;
    uint32_t first = 0;
    // Still usable means the loop above indexed every record, so a miss is final.
    if (firstOfId.Usable()) {
        if (firstOfId.Find(trackId, first)) currentTrackIndex = static_cast<int32_t>(first);
        return;
    }
    for (uint32_t i = 0; i < tracks.Count(); ++i) {
        if (tracks[i]->trackId == trackId) {
            currentTrackIndex = static_cast<int32_t>(i);
            return;
        }
    }
}

TrackInfo* ParseContext::GetCurrentTrack() {
    if (currentTrackIndex < 0 || static_cast<uint32_t>(currentTrackIndex) >= tracks.Count()) return nullptr;
    return tracks[static_cast<uint32_t>(currentTrackIndex)];
}
