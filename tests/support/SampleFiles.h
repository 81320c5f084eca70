#pragma once
// Whole sample files: the bundled samples and the verdict tests build their files here.
//
//   Bytes file = MovieFile(Ftyp("M4A ", {"M4A ", "isom"}), {SoundTrackSpec(1, ProtectedAacEntry())});
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "MovieBoxes.h"
#include "SampleEntries.h"

namespace bb {

// The protection-info box a protected entry carries after its esds: original format, scheme and
// scheme data. Its contents are opaque to the parser.
inline Bytes ProtectionInfo(const std::string& originalFormat) {
    return Box("sinf", {Box("frma", {Str(originalFormat)}), FullBox("schm", 0, 0, {Str("drms"), U32(1)}),
                        Box("schi", {Box("user", {U32(0x1234)}), Box("key ", {U32(1)}), Box("iviv", {Zeros(16)})})});
}

// Stereo 44.1 kHz AAC: mp4a with its esds, or drms with esds and sinf when protected.
inline Bytes AacEntry(bool protectedEntry) {
    Bytes esds = Esds(0x40, {0x12, 0x10});
    if (!protectedEntry) return AudioEntry("mp4a", AudioFields{}, {esds});
    return AudioEntry("drms", AudioFields{}, {esds, ProtectionInfo("mp4a")});
}

inline Bytes AvcEntry(uint32_t width = 320, uint32_t height = 240) {
    VisualFields f;
    f.width = width;
    f.height = height;
    f.compressorName = CountedName("AVC Coding");
    return VisualEntry("avc1", f, {AvcC()});
}

// One track of a sample file: its description and samples of equal size in one chunk.
struct TrackSpec {
    uint32_t trackId = 1;
    std::string handler = "soun";
    Bytes stsd;
    uint32_t samples = 10;
    uint32_t sampleSize = 16;
    uint32_t sampleDelta = 1024;
    uint32_t timescale = 44100;
    bool quickTimeHandler = false;  // hdlr in its QuickTime form (mhlr + subtype)
};

inline TrackSpec SpecFor(uint32_t trackId, const std::string& handler, const Bytes& stsd) {
    TrackSpec t;
    t.trackId = trackId;
    t.handler = handler;
    t.stsd = stsd;
    if (handler == "vide") {
        t.timescale = 600;
        t.sampleDelta = 20;
        t.sampleSize = 64;
    }
    return t;
}

// The sample tables of a track whose samples all lie in one chunk at `chunkOffset`.
inline std::vector<Bytes> OneChunkTables(const TrackSpec& t, uint32_t chunkOffset) {
    std::vector<Bytes> sizes{U32(0), U32(t.samples)};
    for (uint32_t i = 0; i < t.samples; ++i) sizes.push_back(U32(t.sampleSize));
    std::vector<Bytes> tables{t.stsd, FullBox("stts", 0, 0, {U32(1), U32(t.samples), U32(t.sampleDelta)}),
                              FullBox("stsc", 0, 0, {U32(1), U32(1), U32(t.samples), U32(1)}),
                              FullBox("stsz", 0, 0, {Cat(sizes)}), FullBox("stco", 0, 0, {U32(1), U32(chunkOffset)})};
    if (t.handler == "vide") tables.push_back(FullBox("stss", 0, 0, {U32(1), U32(1)}));
    return tables;
}

inline Bytes TrackBox(const TrackSpec& t, uint32_t chunkOffset) {
    const uint32_t duration = t.samples * t.sampleDelta;
    Bytes hdlr = t.quickTimeHandler ? QtHdlr("mhlr", t.handler, "Media Handler") : Hdlr(t.handler);
    Bytes mdia = Box(
        "mdia", {Mdhd(t.timescale, duration, Language("und")), hdlr, Minf(t.handler, OneChunkTables(t, chunkOffset))});
    const uint32_t width = t.handler == "vide" ? 320u << 16 : 0;
    const uint32_t height = t.handler == "vide" ? 240u << 16 : 0;
    return Trak(Tkhd(t.trackId, width, height, t.handler == "soun" ? 0x100 : 0), {}, mdia);
}

// A file of `ftyp` (none when empty), moov with the tracks, and mdat with their samples; the
// chunk offsets point into the mdat.
inline Bytes MovieFile(const Bytes& ftyp, const std::vector<TrackSpec>& tracks, uint32_t movieTimescale = 600) {
    auto build = [&](uint32_t mdatPayloadStart) {
        std::vector<Bytes> children{Mvhd(movieTimescale, 0, 0, static_cast<uint32_t>(tracks.size() + 1))};
        uint32_t offset = mdatPayloadStart;
        for (const TrackSpec& t : tracks) {
            children.push_back(TrackBox(t, offset));
            offset += t.samples * t.sampleSize;
        }
        return Movie(children);
    };
    size_t mediaBytes = 0;
    for (const TrackSpec& t : tracks) mediaBytes += static_cast<size_t>(t.samples) * t.sampleSize;
    const Bytes probe = build(0);
    const Bytes moov = build(static_cast<uint32_t>(ftyp.size() + probe.size() + 8));
    return Cat({ftyp, moov, Mdat(mediaBytes)});
}

inline Bytes AudioFtyp() { return Ftyp("M4A ", {"M4A ", "mp42", "isom"}); }
inline Bytes VideoFtyp() { return Ftyp("isom", {"isom", "iso2", "avc1", "mp41"}); }

// The bundled samples.
inline Bytes ProtectedAudioFile() { return MovieFile(AudioFtyp(), {SpecFor(1, "soun", Stsd({AacEntry(true)}))}); }
inline Bytes ClearAudioFile() { return MovieFile(AudioFtyp(), {SpecFor(1, "soun", Stsd({AacEntry(false)}))}); }
inline Bytes ClearVideoFile() {
    return MovieFile(VideoFtyp(),
                     {SpecFor(1, "vide", Stsd({AvcEntry()})), SpecFor(2, "soun", Stsd({AacEntry(false)}))});
}
// A QuickTime movie without ftyp: moov first, 16-bit big-endian PCM, QuickTime handler.
inline Bytes QuickTimeTwosFile() {
    AudioFields pcm;
    pcm.version = 1;
    pcm.extension = SoundV1(1, 2, 4, 2);
    TrackSpec t = SpecFor(1, "soun", Stsd({AudioEntry("twos", pcm)}));
    t.sampleSize = 4;
    t.sampleDelta = 1;
    t.samples = 64;
    t.quickTimeHandler = true;
    return MovieFile({}, {t});
}
// drms only in a hint track, next to a clear video track: not protected media.
inline Bytes DrmsInHintTrackFile() {
    return MovieFile(VideoFtyp(), {SpecFor(1, "vide", Stsd({AvcEntry()})), SpecFor(2, "hint", Stsd({AacEntry(true)}))});
}
// The protected file followed by a top-level box whose 64-bit size is shorter than its header:
// the walk fails, and with it the verdict.
inline Bytes BrokenProtectedAudioFile() { return Cat({ProtectedAudioFile(), U32(1), Str("free"), U64(8)}); }

}  // namespace bb
