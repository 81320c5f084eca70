#pragma once
// A generator of large hostile files: many boxes, huge runs, many tracks, and sizes declared over
// the hole of a sparse file. Each is a few bytes to a few tens of megabytes on disk, however much
// it declares, and is written as it is made, so that the process writing it never holds it whole
// (a child forked from a process that holds tens of megabytes counts them in its own peak).
//
// Used by the hostile-file suite, which judges each in a child and checks what it cost, and by
// tarvix_make_hostile, which writes them to a folder (for the Windows build's checks under Wine,
// and for anyone who wants to time them by hand).
#include <sys/types.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include "BoxBuilder.h"
#include "FragmentBoxes.h"
#include "MovieBoxes.h"
#include "SampleEntries.h"
#include "TableBoxes.h"

namespace hostile {

using bb::Bytes;

// Writes a file front to back; a hole may end it.
class Writer {
public:
    explicit Writer(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {}
    ~Writer() {
        if (file) std::fclose(file);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void Put(const Bytes& bytes) {
        if (file && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) failed = true;
        written += bytes.size();
    }
    void Repeat(const Bytes& unit, uint64_t times) {
        // Whole megabytes of the unit at a time: millions of tiny writes would be slow.
        Bytes block;
        const uint64_t perBlock = unit.empty() ? 1 : (uint64_t{1} << 20) / unit.size() + 1;
        for (uint64_t i = 0; i < perBlock && i < times; ++i) block.insert(block.end(), unit.begin(), unit.end());
        for (uint64_t done = 0; done < times; done += perBlock) {
            if (times - done < perBlock) block.resize(static_cast<size_t>((times - done) * unit.size()));
            Put(block);
        }
    }
    // Ends the file at `length` bytes, the rest after what was written being a hole.
    bool Finish(uint64_t length) {
        if (!file) return false;
        if (std::fflush(file) != 0) failed = true;
        if (length > written && ftruncate(fileno(file), static_cast<off_t>(length)) != 0) failed = true;
        const bool ok = std::fclose(file) == 0 && !failed;
        file = nullptr;
        return ok;
    }

private:
    std::FILE* file;
    uint64_t written = 0;
    bool failed = false;
};

struct HostileFile {
    HostileFile(std::string name, std::string verdict, std::function<void(Writer&)> write, uint64_t length, bool heavy,
                bool windows)
        : name(std::move(name)),
          verdict(std::move(verdict)),
          write(std::move(write)),
          length(length),
          heavy(heavy),
          windows(windows) {}

    std::string name;     // the file's name, and the case's
    std::string verdict;  // what `tarvix judge` says of it: clear, protected or unparsed
    std::function<void(Writer&)> write;
    uint64_t length = 0;   // the file's length, past what `write` writes a hole; 0: what it writes
    bool heavy = false;    // costs seconds even when all is well: left out under the sanitizers
    bool windows = false;  // also judged by the Windows DLL under Wine, against the Linux library
    // Why `inspect --json` is not yet held to the limits for this file; empty: it is.
    std::string inspectUnbounded;
};

// How a test names a file in its messages.
inline void PrintTo(const HostileFile& f, std::ostream* out) { *out << f.name; }

inline bool Write(const HostileFile& f, const std::string& path) {
    Writer w(path);
    f.write(w);
    return w.Finish(f.length);
}

// The header of a box of `size` bytes whose payload the caller writes next.
inline Bytes Header(uint64_t size, const std::string& type) {
    return bb::Cat({bb::U32(static_cast<uint32_t>(size)), bb::Str(type)});
}

// A movie of one track (`handler`, with the sample entries `stsd` and empty tables, so that every
// sample comes from the fragments) and its track extends defaults.
inline Bytes FragmentedMovie(const std::string& handler, const std::vector<Bytes>& stsd, uint32_t defaultSize,
                             uint32_t defaultFlags) {
    using namespace bb;
    const std::vector<Bytes> tables = {Stsd(stsd), Stts({}), Stsc({}), Stsz(0, 0), Stco({})};
    return Cat({Ftyp("iso6", {"iso6"}),
                Movie({Mvhd(1000, 0), Track(1, handler, tables), Mvex({Trex(1, 1, 512, defaultSize, defaultFlags)})})});
}

inline Bytes ProtectedVideoEntry() { return bb::VisualEntry("drms", bb::VisualFields{}); }
inline Bytes SoundEntry() { return bb::AudioEntry("mp4a", bb::AudioFields{}); }

// A zlib stream of a movie box of `length` bytes: its header, then zeros (a child of size 0 and
// type 0, passed over).
inline Bytes DeflatedEmptyMovie(uint32_t length) { return bb::DeflatedZeros(length - 8, Header(length, "moov")); }

// `count` compressed movie boxes in one movie box, each inflating to a movie box of 64 MiB, the
// most one may inflate to; then a plain video track.
inline void ManyCompressedMovies(Writer& w, uint32_t count) {
    using namespace bb;
    const Bytes packed = DeflatedEmptyMovie(uint32_t{64} << 20);
    const Bytes cmov = Box("cmov", {Box("dcom", {Str("zlib")}), Box("cmvd", {U32(uint32_t{64} << 20), packed})});
    const Bytes track = Track(1, "vide", {Stsd({VisualEntry("avc1", VisualFields{})})});
    const Bytes mvhd = Mvhd(600, 0);
    w.Put(Ftyp("qt  ", {"qt  "}));
    w.Put(Header(8 + mvhd.size() + uint64_t{count} * cmov.size() + track.size(), "moov"));
    w.Put(mvhd);
    w.Repeat(cmov, count);
    w.Put(track);
}

// A movie of `count` video tracks, the last one protected, in rising or falling track ID order;
// with `extends`, a track extends record for each.
inline void ManyTracks(Writer& w, uint32_t count, bool rising, bool extends) {
    using namespace bb;
    auto id = [&](uint32_t i) { return rising ? i + 1 : count - i; };
    auto track = [&](uint32_t i) {
        return Track(id(i), "vide",
                     {Stsd({i + 1 == count ? ProtectedVideoEntry() : VisualEntry("avc1", VisualFields{})}), Stts({}),
                      Stsc({}), Stsz(0, 0), Stco({})});
    };
    const Bytes mvhd = Mvhd(1000, 0);
    const uint64_t trackBytes = track(0).size();
    const uint64_t trexBytes = Trex(1).size();
    w.Put(Ftyp("isom", {"isom"}));
    w.Put(Header(8 + mvhd.size() + uint64_t{count} * trackBytes + (extends ? 8 + uint64_t{count} * trexBytes : 0),
                 "moov"));
    w.Put(mvhd);
    for (uint32_t i = 0; i < count; ++i) w.Put(track(i));
    if (!extends) return;
    w.Put(Header(8 + uint64_t{count} * trexBytes, "mvex"));
    for (uint32_t i = 0; i < count; ++i) w.Put(Trex(id(i), 1, 512, 100, 0x10000));
}

// Every hostile file, with what judging it must say.
inline std::vector<HostileFile> Catalogue() {
    using namespace bb;
    std::vector<HostileFile> files;

    // A run of 2^28 - 1 samples in a sound track, each with its own size: the records, all
    // zero, fill a gigabyte of the hole. Zero sizes never match a constant size, so every
    // sample is listed in the table and in the track's list of sizes, until the parse's budget
    // for tables runs out.
    files.push_back({"sound-track-huge-run", "clear",
                     [](Writer& w) {
                         const uint32_t count = 0x0fffffffu;
                         const uint64_t records = uint64_t{count} * 4;
                         const Bytes runHead = Cat({Header(16 + records, "trun"), U8(0), U24(0x000200), U32(count)});
                         const Bytes tfhd = Tfhd(0, 1);
                         w.Put(FragmentedMovie("soun", {SoundEntry()}, 0, 0));
                         w.Put(Header(8 + 8 + tfhd.size() + runHead.size() + records, "moof"));
                         w.Put(Header(8 + tfhd.size() + runHead.size() + records, "traf"));
                         w.Put(tfhd);
                         w.Put(runHead);
                     },
                     uint64_t{5} << 30, false, true});

    // Compressed movie boxes that each inflate to 64 MiB: ten in a 700 KB file, three hundred in
    // 20 MB. The parse inflates 64 MiB in all, then the movie fails.
    files.push_back(
        {"compressed-movies-10", "unparsed", [](Writer& w) { ManyCompressedMovies(w, 10); }, 0, false, true});
    files.push_back(
        {"compressed-movies-300", "unparsed", [](Writer& w) { ManyCompressedMovies(w, 300); }, 0, true, false});

    // A hundred thousand tracks, in rising and in falling track ID order (each new track then
    // goes before every track held so far).
    files.push_back(
        {"tracks-100000-rising", "protected", [](Writer& w) { ManyTracks(w, 100000, true, false); }, 0, true, true});
    files.push_back(
        {"tracks-100000-falling", "protected", [](Writer& w) { ManyTracks(w, 100000, false, false); }, 0, true, false});

    // Four million fragments: empty ones, and ones holding an empty track fragment (whose lists
    // once ran the parse's budget out on 64-bit builds only, so that the DLL judged otherwise).
    files.push_back({"fragments-4M-empty", "protected",
                     [](Writer& w) {
                         w.Put(FragmentedMovie("vide", {ProtectedVideoEntry()}, 100, 0));
                         w.Repeat(Box("moof"), 4u << 20);
                     },
                     0, true, false});
    files.push_back({"fragments-4M-empty-traf", "protected",
                     [](Writer& w) {
                         w.Put(FragmentedMovie("vide", {ProtectedVideoEntry()}, 100, 0));
                         w.Repeat(Box("moof", {Box("traf")}), 4u << 20);
                     },
                     0, true, true});

    // A million fragments of one sample each, in a sound track: every one a chunk of its own.
    files.push_back({"fragments-1M-one-sample", "clear",
                     [](Writer& w) {
                         w.Put(FragmentedMovie("soun", {SoundEntry()}, 100, 0));
                         w.Repeat(Box("moof", {Traf(Tfhd(0, 1), {Trun(0x000200, 1, {U32(100)})})}), 1u << 20);
                     },
                     0, true, false});

    // Ten thousand tracks, each in every one of a hundred fragments.
    files.push_back({"tracks-10000-fragments-100", "protected",
                     [](Writer& w) {
                         const uint32_t tracks = 10000;
                         ManyTracks(w, tracks, true, true);
                         Bytes trafs;
                         for (uint32_t id = 1; id <= tracks; ++id) {
                             const Bytes traf = Traf(Tfhd(0, id), {Trun(0x000200, 1, {U32(100)})});
                             trafs.insert(trafs.end(), traf.begin(), traf.end());
                         }
                         w.Repeat(Cat({Header(8 + trafs.size(), "moof"), trafs}), 100);
                     },
                     0, true, false});

    // A sound track whose decoder configuration declares 200 MB, held by the hole after it.
    files.push_back(
        {"decoder-configuration-200MB", "clear",
         [](Writer& w) {
             const uint32_t length = 200'000'000;
             const Bytes info = {0x05, static_cast<uint8_t>(0x80 | ((length >> 21) & 0x7f)),
                                 static_cast<uint8_t>(0x80 | ((length >> 14) & 0x7f)),
                                 static_cast<uint8_t>(0x80 | ((length >> 7) & 0x7f)),
                                 static_cast<uint8_t>(length & 0x7f)};
             const Bytes es = Cat({U8(0x03), U8(0x10), U16(1), U8(0), U8(0x04), U8(0x11), U8(0x40), U8(0x15), U24(0),
                                   U32(128000), U32(128000), info});
             const Bytes entry = AudioEntry("mp4a", AudioFields{}, {FullBox("esds", 0, 0, {es})});
             w.Put(Cat({Ftyp("isom", {"isom"}), Movie({Mvhd(1000, 0), Track(1, "soun", {Stsd({entry})})})}));
         },
         210'000'000, false, true});
    return files;
}

}  // namespace hostile
