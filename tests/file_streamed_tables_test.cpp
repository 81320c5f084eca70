// A whole-file parse passes its large sample tables through the reader's buffer. The same boxes
// walked with every table held must give the same track records and the same tables, before and
// after fragments are merged onto them, and run out of budget at the same place.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "BoxFTYP.h"
#include "BoxMDIA.h"
#include "BoxMINF.h"
#include "BoxMOOF.h"
#include "BoxMOOV.h"
#include "BoxSTBL.h"
#include "BoxSTCO.h"
#include "BoxSTSC.h"
#include "BoxSTSS.h"
#include "BoxSTSZ.h"
#include "BoxSTTS.h"
#include "BoxTRAK.h"
#include "ByteSource.h"
#include "FragmentBoxes.h"
#include "FragmentMerge.h"
#include "MovieBoxes.h"
#include "Mp4FileParser.h"
#include "Mp4StreamReader.h"
#include "ParseBudget.h"
#include "ParseContext.h"
#include "ParseHelpers.h"
#include "TableBoxes.h"

using namespace bb;

namespace {

constexpr uint32_t kNonSync = 0x010000;  // sample flags: not a sync sample
constexpr uint32_t kDataOffset = 0x000001;
constexpr uint32_t kSampleDuration = 0x000100;
constexpr uint32_t kSampleSize = 0x000200;
constexpr uint32_t kSampleFlags = 0x000400;

// Either walk's result: the context and the movie box it parsed.
struct Walked {
    int result = 0;
    int64_t budgetLeft = 0;
    ParseContext* context = nullptr;
    BoxMOOV* movie = nullptr;

    BoxSTBL* Tables(uint32_t id) const {
        BoxTRAK* trak = movie ? movie->FindTrack(static_cast<int32_t>(id)) : nullptr;
        if (!trak || !trak->mdiaBox || !trak->mdiaBox->minfBox) return nullptr;
        return trak->mdiaBox->minfBox->stblBox;
    }
};

// The whole-file parse, which streams its large tables.
struct StreamedParse : Walked {
    MemorySource source;
    Mp4FileParser parser;
    StreamedParse(const Bytes& file, bool keepSoundLists) : source(file.data(), file.size()) {
        parser.keepSoundLists = keepSoundLists;
        result = parser.ParseSource(&source);
        context = parser.context;
        movie = parser.movieBox;
    }
};

// The same top-level boxes walked by hand with the same parsers, the tables held: the movie box,
// then each fragment parsed and merged onto it.
struct HeldParse : Walked {
    MemorySource source;
    Mp4StreamReader reader;
    std::unique_ptr<BoxMOOV> ownMovie;  // destroyed after the context, as the whole-file parse does
    std::unique_ptr<ParseContext> ownContext;
    HeldParse(const Bytes& file, bool keepSoundLists) : source(file.data(), file.size()) {
        ownContext = std::make_unique<ParseContext>();
        context = ownContext.get();
        context->keepSoundLists = keepSoundLists;
        context->streamTables = false;
        result = reader.Attach(&source) ? 1 : 0;
        for (size_t at = 0; at + 8 <= file.size() && result;) {
            const uint32_t size = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                                  (uint32_t{file[at + 2]} << 8) | file[at + 3];
            const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
            reader.Seek(static_cast<int64_t>(at) + 8);
            if (type == "ftyp") {
                BoxFTYP box;
                result = box.Parse(&reader, size - 8, context);
            } else if (type == "moov") {
                ownMovie = std::make_unique<BoxMOOV>();
                result = ownMovie->Parse(&reader, size - 8, context);
                movie = ownMovie.get();
            } else if (type == "moof") {
                BoxMOOF fragment;
                result = fragment.Parse(&reader, size - 8, nullptr);
                if (result) MergeFragment(&fragment, movie, &reader, context);
            }
            at += size;
        }
    }
    ~HeldParse() { ownContext.reset(); }
};

// Every field of a track record, its lists' items where kept and their counts and last item where
// only counted.
void Put(std::vector<uint64_t>& out, const TimeToSampleEntry& e) { out.insert(out.end(), {e.count, e.delta}); }
void Put(std::vector<uint64_t>& out, const SampleToChunkEntry& e) {
    out.insert(out.end(), {e.firstChunk, e.samplesPerChunk, e.sampleDescriptionIndex});
}
void Put(std::vector<uint64_t>& out, const EditEntry& e) {
    out.insert(out.end(), {static_cast<uint64_t>(e.segmentDuration), static_cast<uint64_t>(e.mediaTime), e.mediaRate});
}
void Put(std::vector<uint64_t>& out, uint64_t v) { out.push_back(v); }
template <typename T>
void PutValue(std::vector<uint64_t>& out, const T& v) {
    out.push_back(static_cast<uint64_t>(v));
}
#define PutUnsigned PutValue
#define PutSigned PutValue
#define PutCode PutValue
#define PutLanguage PutValue
#define PutFixed16 PutValue
#define PutFixed8 PutValue
void PutBytes(std::vector<uint64_t>& out, const CompressorName& name) {
    out.insert(out.end(), name, name + sizeof name);
}
void PutConfig(std::vector<uint64_t>&, const uint8_t*) {}  // a pointer: compared by its size
template <typename T>
void PutList(std::vector<uint64_t>& out, GrowArray<T>& list) {
    out.push_back(list.Count());
    out.push_back(list.KeepsItems());
    if (list.KeepsItems()) {
        for (const T& item : list) Put(out, item);
    } else if (list.Count() > 0) {
        Put(out, list.Last());
    }
}

std::vector<uint64_t> Record(TrackInfo* t) {
    std::vector<uint64_t> out;
#define TARVIX_RECORD_FIELD(kind, type, name) Put##kind(out, t->name);
    TARVIX_TRACK_FIELDS(TARVIX_RECORD_FIELD)
#undef TARVIX_RECORD_FIELD
    return out;
}

// The tables of one track: their counts and every word they hold.
std::vector<std::vector<uint32_t>> Tables(const BoxSTBL* s) {
    std::vector<std::vector<uint32_t>> out;
    if (!s) return out;
    auto table = [&](const mmBuffer* b, std::vector<uint32_t> head) {
        head.push_back(b != nullptr);
        if (b) {
            head.push_back(b->length);
            head.push_back(static_cast<uint32_t>(b->capacity));
            const std::vector<uint32_t> words = Words(b);
            head.insert(head.end(), words.begin(), words.end());
        }
        out.push_back(head);
    };
    if (s->timeToSampleBox)
        table(s->timeToSampleBox->entryTable, {static_cast<uint32_t>(s->timeToSampleBox->entryCount),
                                               static_cast<uint32_t>(s->timeToSampleBox->totalSamples)});
    if (s->sampleToChunkBox)
        table(s->sampleToChunkBox->entryTable, {static_cast<uint32_t>(s->sampleToChunkBox->entryCount)});
    if (s->sampleSizeBox)
        table(s->sampleSizeBox->sizeTable,
              {s->sampleSizeBox->sampleSize, s->sampleSizeBox->sampleCount, s->sampleSizeBox->maxSize});
    if (s->chunkOffsetBox)
        table(s->chunkOffsetBox->offsetTable, {static_cast<uint32_t>(s->chunkOffsetBox->entryCount)});
    if (s->syncSampleBox) table(s->syncSampleBox->syncTable, {static_cast<uint32_t>(s->syncSampleBox->entryCount)});
    return out;
}

// The tables of a track that are not held whole (that were streamed and never read back).
int Unheld(const BoxSTBL* s) {
    if (!s) return 0;
    int n = 0;
    for (const mmBuffer* b : {s->timeToSampleBox ? s->timeToSampleBox->entryTable : nullptr,
                              s->sampleToChunkBox ? s->sampleToChunkBox->entryTable : nullptr,
                              s->sampleSizeBox ? s->sampleSizeBox->sizeTable : nullptr,
                              s->chunkOffsetBox ? s->chunkOffsetBox->offsetTable : nullptr,
                              s->syncSampleBox ? s->syncSampleBox->syncTable : nullptr}) {
        if (b && !b->Held()) ++n;
    }
    return n;
}

// Large tables for a track: `n` entries each (so that every table is 16 KiB or more), with
// values that vary from entry to entry. `stray` entries' worth of bytes follow each table's
// counted entries; the last time-to-sample run has the delta `lastDelta`.
struct Sized {
    uint32_t n = 20000;
    uint32_t stray = 0;
    uint32_t lastDelta = 512;
    bool wide = false;
    bool sync = true;
};

Bytes Counted(const std::string& type, uint32_t count, const std::vector<Bytes>& entries) {
    return FullBox(type, 0, 0, {U32(count), Cat(entries)});
}

std::vector<Bytes> LargeTables(const Sized& s, uint32_t salt) {
    std::vector<Bytes> runs, chunks, sizes, offsets, syncs;
    const uint32_t all = s.n + s.stray;
    for (uint32_t i = 0; i < all; ++i) {
        const bool last = i + 1 == s.n;
        runs.push_back(Cat({U32(1 + (i * 7 + salt) % 3), U32(last ? s.lastDelta : 500 + (i + salt) % 9)}));
        chunks.push_back(Cat({U32(1 + 2 * i), U32(1 + (i + salt) % 4), U32(1)}));
        sizes.push_back(U32(100 + (i * 13 + salt) % 997));
        offsets.push_back(s.wide ? U64((uint64_t{1} << 33) + uint64_t{i} * 4096 + salt) : U32(i * 4096 + salt));
        syncs.push_back(U32(1 + i * 3));
    }
    std::vector<Bytes> tables{Counted("stts", s.n, runs), Counted("stsc", s.n, chunks),
                              FullBox("stsz", 0, 0, {U32(0), U32(s.n), Cat(sizes)}),
                              Counted(s.wide ? "co64" : "stco", s.n, offsets)};
    if (s.sync) tables.push_back(Counted("stss", s.n, syncs));
    return tables;
}

// A movie of a video track (1) and a sound track (2) with large tables, and what follows it.
Bytes LargeMovie(const Sized& video, const Sized& sound, const std::vector<Bytes>& after = {}) {
    std::vector<Bytes> boxes{
        Ftyp("isom", {"isom", "mp41"}),
        Movie({Mvhd(1000, 0), Track(1, "vide", LargeTables(video, 1)), Track(2, "soun", LargeTables(sound, 2)),
               Mvex({Trex(1, 1, 512, 0, kNonSync), Trex(2, 1, 1024, 0, 0)})})};
    boxes.insert(boxes.end(), after.begin(), after.end());
    return Cat(boxes);
}

// A fragment of runs for both tracks: sizes that vary, durations that repeat the tables' last
// delta and then change, sync samples now and then, data offsets that make chunks.
Bytes Fragment(uint32_t sequence, uint32_t samples) {
    std::vector<Bytes> video{I32(64)}, sound{I32(96)};
    for (uint32_t j = 0; j < samples; ++j) {
        video.push_back(Cat({U32(j < samples / 2 ? 512 : 400), U32(70 + j % 5), U32(j % 7 == 0 ? 0 : kNonSync)}));
        sound.push_back(Cat({U32(j < samples / 2 ? 512 : 1024), U32(20 + j % 3)}));
    }
    const uint32_t videoFlags = kDataOffset | kSampleDuration | kSampleSize | kSampleFlags;
    const uint32_t soundFlags = kDataOffset | kSampleDuration | kSampleSize;
    return Moof(sequence, {Traf(Tfhd(0, 1), {Trun(videoFlags, samples, video), Trun(videoFlags, 2,
                                                                                    {
                                                                                        I32(4000),
                                                                                        U32(512),
                                                                                        U32(5),
                                                                                        U32(0),
                                                                                        U32(512),
                                                                                        U32(6),
                                                                                        U32(kNonSync),
                                                                                    })}),
                           Traf(Tfhd(0, 2), {Trun(soundFlags, samples, sound), Trun(soundFlags, 1,
                                                                                    {
                                                                                        I32(8000),
                                                                                        U32(1024),
                                                                                        U32(9),
                                                                                    })})});
}

struct FileCase {
    const char* name;
    Bytes file;
};

std::vector<FileCase> FileCases() {
    Sized plain;
    Sized wide;
    wide.wide = true;
    Sized stray;
    stray.stray = 100;  // 100 entries' bytes after the counted ones: more than a streamed table keeps
    Sized fewStray;
    fewStray.stray = 3;  // inside the kept end
    Sized noSync;
    noSync.sync = false;
    noSync.lastDelta = 1024;
    return {
        {"large tables", LargeMovie(plain, plain)},
        {"large tables, wide chunk offsets", LargeMovie(wide, wide)},
        {"large tables with stray bytes past their entries", LargeMovie(stray, stray)},
        {"fragments merged onto large tables", LargeMovie(plain, noSync, {Fragment(1, 300), Fragment(2, 40)})},
        {"fragments merged onto wide chunk offsets", LargeMovie(wide, wide, {Fragment(1, 50)})},
        {"fragments merged onto tables with stray bytes", LargeMovie(stray, stray, {Fragment(1, 300), Fragment(2, 7)})},
        {"fragments merged onto tables with stray bytes in their kept end",
         LargeMovie(fewStray, fewStray, {Fragment(1, 20)})},
    };
}

void ExpectSameParse(const Walked& streamed, const Walked& held) {
    EXPECT_EQ(streamed.result, held.result);
    ASSERT_TRUE(streamed.context && held.context);
    ASSERT_EQ(streamed.context->tracks.Count(), held.context->tracks.Count());
    for (uint32_t i = 0; i < held.context->tracks.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Record(streamed.context->tracks[i]), Record(held.context->tracks[i]));
    }
    ASSERT_EQ(streamed.movie != nullptr, held.movie != nullptr);
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Tables(streamed.Tables(id)), Tables(held.Tables(id)));
    }
}

TEST(StreamedTables, AWholeFileParseEqualsOneThatHoldsItsTables) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.name);
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(keep ? "sound lists kept" : "sound lists counted");
            StreamedParse streamed(c.file, keep);
            HeldParse held(c.file, keep);
            ASSERT_EQ(held.result, 1);
            // The comparison is between the two ways: the video track's tables did stream (those
            // the merge appended to may have been read back), the held walk's did not.
            EXPECT_GT(Unheld(streamed.Tables(1)), 0);
            EXPECT_EQ(Unheld(held.Tables(1)) + Unheld(held.Tables(2)), 0);
            ExpectSameParse(streamed, held);
        }
    }
}

// A budget that runs out inside a large table, or inside a sound track's list, stops both parses
// at the same box with the same budget left.
TEST(StreamedTables, TheBudgetRunsOutAtTheSamePlace) {
    Sized plain;
    const Bytes file = LargeMovie(plain, plain, {Fragment(1, 300)});
    // The video track's tables take some 640 KB; the sound track's as many again, and its lists
    // half a megabyte more, kept or only counted.
    const int64_t budgets[] = {100 << 10, 300 << 10, 700 << 10, 1000 << 10, 1500 << 10, 1900 << 10, 2400 << 10};
    for (const int64_t bytes : budgets) {
        SCOPED_TRACE(bytes);
        int64_t leftKept = 0;
        int32_t reasonKept = 0;
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(keep ? "sound lists kept" : "sound lists counted");
            int64_t leftStreamed = 0, leftHeld = 0;
            bool refusedStreamed = false, refusedHeld = false;
            int32_t reason = 0;
            {
                ParseBudget budget(bytes);
                StreamedParse streamed(file, keep);
                leftStreamed = budget.Left();
                refusedStreamed = budget.RefusedAllocation();
                reason = streamed.parser.LastReason();
                ParseBudget other(bytes);
                HeldParse held(file, keep);
                leftHeld = other.Left();
                refusedHeld = other.RefusedAllocation();
                EXPECT_EQ(reason == Mp4FileParser::kOk, held.result == 1);
                if (held.result == 1) ExpectSameParse(streamed, held);
            }
            EXPECT_EQ(leftStreamed, leftHeld);
            EXPECT_EQ(refusedStreamed, refusedHeld);
            // Lists that only count charge the budget as kept ones do: the parse ends alike.
            if (keep) {
                leftKept = leftStreamed;
                reasonKept = reason;
            } else {
                EXPECT_EQ(leftStreamed, leftKept);
                EXPECT_EQ(reason, reasonKept);
            }
        }
    }
}

}  // namespace

namespace {

// One large table box parsed over a reader that can read again, with its tables streamed or held,
// then appended to as the fragment merge appends.
struct BoxCase {
    const char* name;
    FourCC handler;
    Bytes box;
    std::function<std::vector<uint32_t>(mmStreamReader*, int64_t, ParseContext*)> parseAndAppend;
};

template <typename T>
std::vector<uint32_t> Appended(T& box, mmStreamReader* reader, int64_t payload, ParseContext* context,
                               const std::function<void(T&)>& append, mmBuffer* T::*table) {
    if (!box.Parse(reader, payload, context)) return {0xDEAD};
    const bool streamed = box.*table && !(box.*table)->Held();
    append(box);
    std::vector<uint32_t> out = Words(box.*table);
    out.push_back(streamed);
    out.push_back(box.*table ? (box.*table)->length : 0);
    out.push_back(box.*table ? static_cast<uint32_t>((box.*table)->capacity) : 0);
    return out;
}

std::vector<BoxCase> BoxCases() {
    Sized plain, stray;
    stray.stray = 100;
    const std::vector<Bytes> tables = LargeTables(plain, 3), strayTables = LargeTables(stray, 4);
    Sized wide;
    wide.wide = true;
    const Bytes co64 = LargeTables(wide, 5)[3];
    std::vector<uint32_t> sizes(500), durations(500), syncs(300);
    for (uint32_t i = 0; i < 500; ++i) {
        sizes[i] = 50 + i % 17;
        durations[i] = i < 200 ? 512 : 300 + i % 2;
    }
    for (uint32_t i = 0; i < 300; ++i) syncs[i] = 70000 + 2 * i;
    auto times = [durations](BoxSTTS& b) {
        b.AppendSampleDurations(durations.data(), 0, 500);
        b.AppendSampleDurations(nullptr, 777, 40);
        b.AppendSample(777);
        b.AppendSample(778);
    };
    auto chunks = [](BoxSTSC& b) {
        b.AppendChunks(1, 5, 40);
        b.AppendChunk(2, 3);
        b.AppendChunks(2, 3, 1);
        b.AppendChunks(1, 7, 300);
    };
    auto sized = [sizes](BoxSTSZ& b) {
        b.AppendSampleSizes(sizes.data(), 0, 500, nullptr);
        b.AppendSampleSizes(nullptr, 9, 30, nullptr);
        b.AppendSampleSize(11);
    };
    auto offsets = [](BoxSTCO& b) {
        for (uint64_t i = 0; i < 100; ++i) b.AppendChunkOffset((uint64_t{1} << 32) + i * 1000);
    };
    auto synced = [syncs](BoxSTSS& b) {
        b.AppendSyncSamples(syncs.data(), 300);
        b.AppendSyncSample(90000);
    };
    auto sttsFn = [times](mmStreamReader* r, int64_t p, ParseContext* c) {
        BoxSTTS box;
        return Appended<BoxSTTS>(box, r, p, c, times, &BoxSTTS::entryTable);
    };
    auto stscFn = [chunks](mmStreamReader* r, int64_t p, ParseContext* c) {
        BoxSTSC box;
        return Appended<BoxSTSC>(box, r, p, c, chunks, &BoxSTSC::entryTable);
    };
    auto stszFn = [sized](mmStreamReader* r, int64_t p, ParseContext* c) {
        BoxSTSZ box;
        return Appended<BoxSTSZ>(box, r, p, c, sized, &BoxSTSZ::sizeTable);
    };
    auto stcoFn = [offsets](FourCC type) {
        return [offsets, type](mmStreamReader* r, int64_t p, ParseContext* c) {
            BoxSTCO box(type);
            return Appended<BoxSTCO>(box, r, p, c, offsets, &BoxSTCO::offsetTable);
        };
    };
    auto stssFn = [synced](mmStreamReader* r, int64_t p, ParseContext* c) {
        BoxSTSS box;
        return Appended<BoxSTSS>(box, r, p, c, synced, &BoxSTSS::syncTable);
    };
    const FourCC vide = MakeFourCC("vide"), soun = MakeFourCC("soun");
    return {
        {"stts, its last run grown", vide, tables[0], sttsFn},
        {"stts with stray runs", vide, strayTables[0], sttsFn},
        {"stsc, chunks appended alone and in bulk", vide, tables[1], stscFn},
        {"stsc of a sound track", soun, tables[1], stscFn},
        {"stsc with stray runs", vide, strayTables[1], stscFn},
        {"stsz", vide, tables[2], stszFn},
        {"stsz with stray sizes", vide, strayTables[2], stszFn},
        {"stsz of a sound track with stray sizes", soun, strayTables[2], stszFn},
        {"stco", vide, tables[3], stcoFn(MakeFourCC("stco"))},
        {"stco with stray offsets", vide, strayTables[3], stcoFn(MakeFourCC("stco"))},
        {"co64", vide, co64, stcoFn(MakeFourCC("co64"))},
        {"stss", vide, tables[4], stssFn},
        {"stss with stray numbers", vide, strayTables[4], stssFn},
    };
}

}  // namespace

TEST(StreamedTables, EachTableAppendedToEqualsItsHeldTwin) {
    for (const BoxCase& c : BoxCases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> seen[2];
        std::vector<uint64_t> records[2];
        for (const bool stream : {true, false}) {
            ParseBudget budget;
            const Bytes file = Cat({Zeros(40), c.box});
            MemorySource source(file.data(), file.size());
            Mp4StreamReader reader;
            ASSERT_TRUE(reader.Attach(&source));
            reader.Seek(48);
            auto context = ContextWithTrack(1, c.handler);
            context->streamTables = stream;
            seen[stream] = c.parseAndAppend(&reader, static_cast<int64_t>(c.box.size()) - 8, context.get());
            seen[stream].push_back(static_cast<uint32_t>(reader.Tell()));
            seen[stream].push_back(static_cast<uint32_t>(budget.Left()));
            records[stream] = Record(context->GetCurrentTrack());
        }
        ASSERT_GE(seen[1].size(), 5u);
        // The flag of the streamed table: it streamed (tables read back since are held again).
        EXPECT_EQ(seen[1][seen[1].size() - 5], 1u);
        seen[1][seen[1].size() - 5] = 0;
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(records[1], records[0]);
    }
}
