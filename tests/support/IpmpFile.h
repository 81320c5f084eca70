#pragma once
// A whole file whose protection is signalled outside its sample entries, through IPMP.
#include <vector>
#include "BoxBuilder.h"
#include "MovieBoxes.h"
#include "ProtectionBoxes.h"
#include "SampleEntries.h"
#include "SampleFiles.h"
#include "TableBoxes.h"

namespace bb {

// A movie whose video and sound entries stay clear (avc1, mp4a), with an object descriptor
// stream (track 3) whose samples (the commands given) sit in the media data ahead of the movie,
// and an initial object descriptor naming the tracks and holding `iodsDescriptors`. Without
// `withMedia` a text track stands in for the video and sound tracks.
inline Bytes IpmpMovieFile(const std::vector<Bytes>& odSamples, const std::vector<Bytes>& iodsDescriptors = {},
                           bool withMedia = true) {
    const Bytes ftyp = Ftyp("mp42", {"isom", "mp42"});
    const Bytes mdat = Box("mdat", odSamples);
    std::vector<uint32_t> sizes;
    for (const Bytes& b : odSamples) sizes.push_back(static_cast<uint32_t>(b.size()));
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    const uint32_t offset = static_cast<uint32_t>(ftyp.size() + 8);
    const Bytes mp4s = Box("mp4s", {Zeros(6), U16(1), Esds(0x01, {})});
    const Bytes od = Track(
        3, "odsm", {Stsd({mp4s}), Stts({{count, 1}}), Stsc({{1, count, 1}}), Stsz(0, count, sizes), Stco({offset})});
    std::vector<Bytes> moov{Mvhd(1000, 0), Iods({1, 2}, iodsDescriptors)};
    if (withMedia) {
        moov.push_back(Track(1, "vide", {Stsd({AvcEntry()})}));
        moov.push_back(Track(2, "soun", {Stsd({AudioEntry("mp4a", AudioFields{}, {Esds(0x40, {0x12, 0x10})})})}));
    } else {
        moov.push_back(Track(1, "text", {Stsd({Box("tx3g", {Zeros(8)})})}));
    }
    moov.push_back(od);
    return Cat({ftyp, mdat, Movie(moov)});
}

// The commands of an object descriptor stream that put IPMP system 0x4d4b on tracks 1 and 2.
inline Bytes IpmpCommands() {
    return Cat({IpmpUpdate({IpmpDescriptor(7, 0x4d4b, Fill(6, 1))}),
                OdUpdate({ObjectDescriptor(1, {EsIdRef(1), IpmpPointer(7)}),
                          ObjectDescriptor(2, {EsIdRef(2), IpmpPointer(7)})})});
}

}  // namespace bb
