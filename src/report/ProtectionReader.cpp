// The protection reader's walk: top-level boxes, the movie box (an inflated compressed one too),
// each track's header, handler and sample descriptions, and the movie fragments. It reads box
// headers by themselves and loads into memory only the small boxes it takes apart, never media
// data. Every box is bounded by its parent and the parent by the stream, so a declared size
// never reaches past the bytes the stream holds, and every step moves forward by at least a
// header. Its lists and the bytes it loads take memory under the parse's budget, without
// exceptions: what finds no room is left out, and the report says it is incomplete.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include "BudgetList.h"
#include "ChildLoop.h"
#include "Inflater.h"
#include "Mp4StreamReader.h"
#include "ParseBudget.h"
#include "RemainingBytes.h"
#include "ReportParts.h"
#include "mmBufReader.h"

const uint8_t kUuidTrackEncryption[16] = {0x89, 0x74, 0xdb, 0xce, 0x7b, 0xe7, 0x4c, 0x51,
                                          0x84, 0xf9, 0x71, 0x48, 0xf9, 0x88, 0x25, 0x54};
const uint8_t kUuidProtectionHeader[16] = {0xd0, 0x8a, 0x4f, 0x18, 0x10, 0xf3, 0x4a, 0x82,
                                           0xb6, 0xc8, 0x32, 0xd8, 0xab, 0xa1, 0x83, 0xd3};
const uint8_t kUuidSampleEncryption[16] = {0xa2, 0x39, 0x4f, 0x52, 0x5a, 0x9b, 0x4f, 0x14,
                                           0xa2, 0x44, 0x6c, 0x42, 0x7c, 0x64, 0x8d, 0xf4};

namespace {

// A compressed movie inside an inflated one is followed this deep, no deeper.
constexpr int kMaxMovieNesting = 4;
// The largest box loaded whole; a longer one is read as far as this and counts as cut short.
constexpr int64_t kMaxLoadedBox = 64 << 20;

struct StreamBox {
    uint32_t type = 0;
    int64_t payloadStart = 0;
    int64_t end = 0;
    bool truncated = false;  // claims more than its parent holds; `end` is the parent's end
};

// How the walk reads a box's children: 64-bit sizes at every level; a header that does not fit,
// or a size below the header's, ends the loop; a size past the parent (2^63 and above too) is a
// box cut short at the parent's end.
constexpr ChildLoopRules kWalkRules{HeaderKind::kTopLevel,         /*minBytesForHeader=*/8,
                                    /*boundByStreamSize=*/false,
                                    /*stopOnShortHeader=*/true,    /*keepOverrunPosition=*/true,
                                    /*failWithoutFinalSkip=*/true, /*headerWithinPayload=*/true,
                                    /*oversizedRunsPast=*/true};

// Each child box of the bytes from `from` to `end`, as a StreamBox with its start, in file order,
// while the visitor returns true; the visitor may read anywhere. A child that claims more than
// the parent holds ends at the parent's end.
template <typename F>
void ForEachChild(mmStreamReader* reader, int64_t from, int64_t end, F&& visit) {
    reader->Seek(from);
    (void)RunChildLoop(reader, end - from, 0, kWalkRules, [&](const BoxHeader& header) {
        const int64_t start = reader->Tell() - header.headerLength;
        StreamBox box;
        box.type = header.type;
        box.payloadStart = start + header.headerLength;
        box.truncated = header.size > end - start;
        box.end = box.truncated ? end : start + header.size;
        const bool more = visit(box, start);
        reader->Seek(box.end);
        return more ? ChildResult::kParsed : ChildResult::kFailed;
    });
}

enum class Loaded {
    kWhole,
    kPart,    // fewer bytes could be had (the stream ends, or the box is longer than kMaxLoadedBox)
    kNoRoom,  // no memory for them: nothing is loaded
};

// Loads `length` bytes from `from` (at most kMaxLoadedBox).
Loaded Load(mmStreamReader* reader, int64_t from, int64_t length, BudgetList<uint8_t>& out) {
    const bool whole = length <= kMaxLoadedBox;
    const int64_t n = whole ? length : kMaxLoadedBox;
    if (!out.resize(static_cast<size_t>(n))) {
        out.clear();
        return Loaded::kNoRoom;
    }
    if (n == 0) return Loaded::kWhole;
    reader->Seek(from);
    const int32_t got = reader->ReadBytes(out.data(), static_cast<int32_t>(n));
    if (got < n) out.truncate(got > 0 ? static_cast<size_t>(got) : 0);
    return whole && got == n ? Loaded::kWhole : Loaded::kPart;
}

// The first bytes of a small box (at most N of its payload) into `room`, with no allocation.
template <size_t N>
ByteCursor LoadHead(mmStreamReader* reader, const StreamBox& box, uint8_t (&room)[N]) {
    const int64_t n = std::min<int64_t>(box.end - box.payloadStart, static_cast<int64_t>(N));
    if (n <= 0) return ByteCursor();
    reader->Seek(box.payloadStart);
    const int32_t got = reader->ReadBytes(room, static_cast<int32_t>(n));
    return ByteCursor(room, got > 0 ? static_cast<size_t>(got) : 0);
}

ByteCursor CursorOver(const BudgetList<uint8_t>& bytes) { return ByteCursor(bytes.data(), bytes.size()); }

bool HasExtendedType(mmStreamReader* reader, const StreamBox& box, const uint8_t (&uuid)[16]) {
    if (box.end - box.payloadStart < 16) return false;
    uint8_t extended[16];
    reader->Seek(box.payloadStart);
    return reader->ReadBytes(extended, 16) == 16 && std::memcmp(extended, uuid, 16) == 0;
}

// One box on the path from the top of a stream to the box being read: enough to find its
// siblings again, and so its index among those of its type, when its path has to be written.
struct Frame {
    mmStreamReader* reader = nullptr;
    uint32_t type = 0;
    int64_t start = 0;
    int64_t siblingsFrom = 0;  // the parent's payload (0 at the top of a stream)
    int64_t siblingsEnd = 0;
    uint32_t index = 0;  // 1-based among the siblings of its type; 0 until it is counted

    bool operator==(const Frame& o) const { return reader == o.reader && start == o.start && type == o.type; }
};

}  // namespace

// The walk's own lists count as the report's do: their 64-bit size on every build.
template <>
struct BudgetBytes<Frame> {
    static constexpr size_t value = 48;
};
static_assert(sizeof(void*) != 8 || sizeof(Frame) == BudgetBytes<Frame>::value, "its 64-bit size");

namespace {

// "moov/trak[2]/mdia" appended to `out`: each type as its four characters (a byte outside
// printable ASCII as \xNN), with its 1-based index among the siblings of the same type from 2 on.
// A frame's index is counted once and kept in it. False when the text finds no room.
bool AppendPath(BudgetText& out, Frame* frames, size_t count) {
    static const char hex[] = "0123456789abcdef";
    bool room = true;
    for (size_t n = 0; n < count; ++n) {
        Frame& f = frames[n];
        if (n > 0) room = room && out.Append('/');
        for (int i = 0; i < 4; ++i) {
            const unsigned c = (f.type >> (8 * i)) & 0xffu;
            if (c >= 0x20 && c < 0x7f && c != '\\') {
                room = room && out.Append(static_cast<char>(c));
            } else {
                const char escaped[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
                room = room && out.Append(escaped, 4);
            }
        }
        if (f.index == 0) {
            f.index = 1;
            if (f.reader) {
                ForEachChild(f.reader, f.siblingsFrom, f.siblingsEnd, [&](const StreamBox& sibling, int64_t start) {
                    if (start >= f.start) return false;
                    if (sibling.type == f.type) ++f.index;
                    return true;
                });
            }
        }
        if (f.index > 1) {
            char digits[12];
            size_t at = sizeof digits;
            digits[--at] = ']';
            for (uint32_t v = f.index; v > 0; v /= 10) digits[--at] = static_cast<char>('0' + v % 10);
            digits[--at] = '[';
            room = room && out.Append(digits + at, sizeof digits - at);
        }
    }
    return room;
}

struct Description {
    BudgetList<uint8_t> bytes;
    BudgetList<Frame> path;  // of the stsd box
};

}  // namespace

template <>
struct BudgetBytes<Description> {
    static constexpr size_t value = 48;
};
static_assert(sizeof(void*) != 8 || sizeof(Description) == BudgetBytes<Description>::value, "its 64-bit size");

namespace {

// Where a track's sample tables are, to find the samples of an object descriptor stream.
struct SampleTables {
    std::optional<StreamBox> sizes, chunks, offsets;
    bool largeOffsets = false;  // co64
};

struct TrackState {
    TrackReport report;
    BudgetList<Description> descriptions;
    BudgetList<BudgetText> seigKeyIds;
    SampleTables tables;
};

// The per-sample encryption boxes one track fragment holds, by its track ID.
struct FragmentBoxes {
    uint32_t trackId;
    SampleInfoBoxes boxes;
};

// Keeps the first of each text among the first `n`, in place and in order, and drops the rest.
void KeepFirstOfEachInPlace(BudgetList<BudgetText>& texts, size_t n) {
    size_t kept = 0;
    for (size_t i = 0; i < n && i < texts.size(); ++i) {
        bool repeat = false;
        for (size_t j = 0; j < kept && !repeat; ++j) repeat = texts[j] == texts[i];
        if (repeat) continue;
        if (kept != i) texts[kept] = std::move(texts[i]);
        ++kept;
    }
    texts.truncate(kept);
}

// Removes the texts that repeat an earlier one, keeping the first of each in its place. Without
// room to sort them, the first kUnsortedTexts are compared in place and the rest left out: false.
constexpr size_t kUnsortedTexts = 4096;
bool DropRepeats(BudgetList<BudgetText>& texts) {
    const size_t n = texts.size();
    if (n < 2) return true;
    BudgetList<uint32_t> order;
    BudgetList<uint8_t> first;
    if (!order.resize(n) || !first.resize(n)) {
        KeepFirstOfEachInPlace(texts, kUnsortedTexts);
        return false;
    }
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = texts[a].view().compare(texts[b].view());
        return c < 0 || (c == 0 && a < b);
    });
    for (size_t i = 0; i < n; ++i) first[order[i]] = i == 0 || texts[order[i]] != texts[order[i - 1]];
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!first[i]) continue;
        if (kept != i) texts[kept] = std::move(texts[i]);
        ++kept;
    }
    texts.truncate(kept);
    return true;
}

// Where each track ID's record is in a list of records: open addressing over the list's indexes.
class TrackIdIndex {
public:
    // The index of the record of `trackId` among `count` records, or -1.
    template <typename Records>
    int64_t Find(const Records& records, uint32_t trackId) const {
        if (slots.empty()) return -1;
        for (size_t at = Home(trackId);; at = (at + 1) & (slots.size() - 1)) {
            const uint32_t slot = slots[at];
            if (slot == 0) return -1;
            if (records[slot - 1].trackId == trackId) return slot - 1;
        }
    }
    // Notes that records[index] is the record of `trackId`; false when there is no room.
    template <typename Records>
    bool Add(const Records& records, size_t index) {
        if ((index + 1) * 2 > slots.size()) {
            BudgetList<uint32_t> grown;
            if (!grown.resize(slots.empty() ? 16 : slots.size() * 2)) return false;
            slots = std::move(grown);
            for (size_t i = 0; i < index; ++i) Place(records[i].trackId, i);
        }
        Place(records[index].trackId, index);
        return true;
    }

private:
    size_t Home(uint32_t trackId) const { return (trackId * 2654435761u) & (slots.size() - 1); }
    void Place(uint32_t trackId, size_t index) {
        size_t at = Home(trackId);
        while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
        slots[at] = static_cast<uint32_t>(index + 1);
    }
    BudgetList<uint32_t> slots;  // index + 1 of a record, 0 for none
};

// How much of an object descriptor stream is read: its tables and samples are small (a few
// commands), so these bounds leave every real one whole.
constexpr int64_t kMaxDescriptorTable = 1 << 20;
constexpr int64_t kMaxDescriptorStreamBytes = 1 << 20;
constexpr uint32_t kMaxDescriptorSamples = 1 << 16;

// The IPMP descriptors in the samples of an object descriptor stream, found through its sample
// sizes, sample-to-chunk runs and chunk offsets, in decoding order.
uint32_t IpmpInDescriptorStream(mmStreamReader* reader, const SampleTables& t) {
    if (!t.sizes || !t.chunks || !t.offsets) return 0;
    BudgetList<uint8_t> sizeBytes, chunkBytes, offsetBytes;
    const auto load = [&](const StreamBox& box, BudgetList<uint8_t>& out) {
        Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, kMaxDescriptorTable), out);
        return CursorOver(out);
    };
    ByteCursor sizes = load(*t.sizes, sizeBytes), chunks = load(*t.chunks, chunkBytes),
               offsets = load(*t.offsets, offsetBytes);
    sizes.U32();
    const uint32_t constantSize = sizes.U32();
    const uint32_t sampleCount = sizes.U32();
    chunks.U32();
    const uint32_t runCount = chunks.U32();
    offsets.U32();
    const uint32_t chunkCount = offsets.U32();
    if (sizes.cutShort || chunks.cutShort || offsets.cutShort) return 0;
    const size_t runsStart = chunks.pos;
    uint32_t run = 0, perChunk = 0, sample = 0, steps = 0, count = 0;
    int64_t bytesLeft = kMaxDescriptorStreamBytes;
    BudgetList<uint8_t> bytes;
    const int64_t fileSize = reader->GetSize();
    for (uint32_t chunk = 1; chunk <= chunkCount && sample < sampleCount; ++chunk) {
        // The run of the sample-to-chunk table this chunk falls in.
        while (run < runCount) {
            ByteCursor entry(chunks.data, chunks.size);
            entry.MoveTo(runsStart + size_t{run} * 12);
            const uint32_t first = entry.U32();
            const uint32_t samples = entry.U32();
            if (entry.cutShort || first > chunk) break;
            perChunk = samples;
            ++run;
        }
        int64_t at = t.largeOffsets ? static_cast<int64_t>(offsets.U64()) : offsets.U32();
        if (offsets.cutShort) break;
        for (uint32_t i = 0; i < perChunk && sample < sampleCount; ++i, ++sample) {
            if (++steps > kMaxDescriptorSamples) return count;
            const uint32_t size = constantSize ? constantSize : sizes.U32();
            if (sizes.cutShort || size > bytesLeft || at < 0 || at >= fileSize) return count;
            bytesLeft -= size;
            if (Load(reader, at, std::min<int64_t>(size, fileSize - at), bytes) == Loaded::kNoRoom) return count;
            count += CountIpmpInCommands(CursorOver(bytes));
            at += size;
        }
        if (++steps > kMaxDescriptorSamples) break;
    }
    return count;
}

class Walker {
public:
    explicit Walker(ProtectionReport& r) : report(r), refusalsBefore(ParseBudget::Refusals()) {}

    // The top-level boxes of a stream; an inflated movie's stream is searched for movie boxes only.
    void Stream(mmStreamReader* reader, int nesting) {
        StreamBox top;
        top.payloadStart = 0;
        top.end = reader->GetSize();
        Children(reader, top, [&](const StreamBox& box) {
            if (box.type == fourcc::moov) {
                Movie(reader, box, nesting);
            } else if (box.type == fourcc::moof && nesting == 0) {
                Fragment(reader, box);
            }
        });
    }

    void Finish() {
        if (budget == 0) report.incomplete = true;
        std::sort(byTrack.begin(), byTrack.end(),
                  [](const TrackSampleEncryption& a, const TrackSampleEncryption& b) { return a.trackId < b.trackId; });
        for (TrackSampleEncryption& t : byTrack) {
            if (!DropRepeats(t.seigKeyIds)) report.incomplete = true;
        }
        report.fragments.byTrack = std::move(byTrack);
        // A list or a text of the report that found no room stopped short.
        if (ParseBudget::Refusals() != refusalsBefore) report.incomplete = true;
    }

private:
    // Each child box in turn, with its frame on the path while it is visited. A child cut short
    // marks the report.
    template <typename F>
    void Children(mmStreamReader* reader, const StreamBox& parent, F&& visit) {
        ForEachChild(reader, parent.payloadStart, parent.end, [&](const StreamBox& box, int64_t start) {
            // With no room for its frame, the path could not name what is inside: the walk ends.
            if (!path.push_back(Frame{reader, box.type, start, parent.payloadStart, parent.end})) return false;
            if (box.truncated) MarkTruncated(path, nullptr);
            visit(box);
            path.truncate(path.size() - 1);
            return true;
        });
    }

    // Records a box cut short at `frames` (and `entry`, a sample entry below them): the first one
    // found, or one inside the box recorded before, which says more precisely where.
    void MarkTruncated(BudgetList<Frame>& frames, const BudgetText* entry) {
        ++truncations;
        const bool inside = truncatedFrames.size() <= frames.size() &&
                            std::equal(truncatedFrames.begin(), truncatedFrames.end(), frames.begin()) &&
                            !(truncatedFrames.size() == frames.size() && truncatedEntry);
        if (report.truncated && !inside) return;
        report.truncated = true;
        report.truncatedAt.clear();
        // A path that finds no room stays as far as it got (the report is then incomplete).
        if (AppendPath(report.truncatedAt, frames.data(), frames.size()) && entry) {
            (void)(report.truncatedAt.Append('/') && report.truncatedAt.Append(*entry));
        }
        (void)truncatedFrames.assign(frames.data(), frames.size());
        truncatedEntry = entry != nullptr;
    }

    void KeySystem(mmStreamReader* reader, const StreamBox& box, bool legacyForm, BoxLocation where) {
        if (!Spend()) return;
        BudgetList<uint8_t> bytes;
        const int64_t skip = legacyForm ? 16 : 0;
        const Loaded loaded = Load(reader, box.payloadStart + skip, box.end - box.payloadStart - skip, bytes);
        if (loaded == Loaded::kNoRoom) return;
        KeySystemReport k = ReadKeySystem(CursorOver(bytes), legacyForm, budget);
        k.truncated = k.truncated || box.truncated || loaded != Loaded::kWhole;
        if (k.truncated) MarkTruncated(path, nullptr);
        k.location = where;
        k.fragment = where == BoxLocation::kFragment ? fragmentNumber : 0;
        (void)report.psshs.push_back(std::move(k));
    }

    // A key system box, plain or in its uuid form; anything else is passed over.
    bool MaybeKeySystem(mmStreamReader* reader, const StreamBox& box, BoxLocation where) {
        if (box.type == fourcc::pssh) {
            KeySystem(reader, box, false, where);
            return true;
        }
        if (box.type == fourcc::uuid && HasExtendedType(reader, box, kUuidProtectionHeader)) {
            KeySystem(reader, box, true, where);
            return true;
        }
        return false;
    }

    void Movie(mmStreamReader* reader, const StreamBox& movie, int nesting) {
        Children(reader, movie, [&](const StreamBox& box) {
            if (box.type == fourcc::trak) {
                Track(reader, box);
            } else if (box.type == fourcc::cmov) {
                CompressedMovie(reader, box, nesting);
            } else if (box.type == fourcc::iods) {
                BudgetList<uint8_t> bytes;
                Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, kMaxDescriptorTable),
                     bytes);
                report.iodsIpmpDescriptors += CountIpmpInInitialDescriptor(CursorOver(bytes));
            } else {
                MaybeKeySystem(reader, box, BoxLocation::kMovie);
            }
        });
    }

    void Track(mmStreamReader* reader, const StreamBox& trak) {
        if (!Spend()) return;
        TrackState t;
        const uint64_t truncationsBefore = truncations;
        if (trak.truncated) ++truncations;  // marked by the loop that found it
        Children(reader, trak, [&](const StreamBox& box) {
            if (box.type == fourcc::tkhd) {
                TrackHeader(reader, box, t);
            } else if (box.type == fourcc::mdia) {
                Media(reader, box, t);
            }
        });
        for (Description& d : t.descriptions) Descriptions(d, t.report);
        if (t.report.handlerType == fourcc::odsm) t.report.ipmpDescriptors = IpmpInDescriptorStream(reader, t.tables);
        t.report.truncated = truncations != truncationsBefore;
        if (t.report.trackId && !t.seigKeyIds.empty()) AddSeigKeyIds(*t.report.trackId, t.seigKeyIds);
        (void)report.tracks.push_back(std::move(t.report));
    }

    // One sample description read into the track; an entry cut short, or a count the
    // description cannot hold, marks the report with the path of the entry or the description.
    void Descriptions(Description& d, TrackReport& track) {
        const size_t first = track.entries.size();
        track.truncated = false;
        if (!ReadSampleDescription(CursorOver(d.bytes), track.handlerType, track, budget)) {
            report.incomplete = true;
        }
        for (size_t i = first; i < track.entries.size(); ++i) {
            const SampleEntryReport& e = track.entries[i];
            if (!e.truncated) continue;
            uint32_t sameType = 0;
            for (size_t j = first; j <= i; ++j) sameType += track.entries[j].format == e.format;
            Frame entryFrame{nullptr, e.format, 0, 0, 0, sameType};
            BudgetText step;
            AppendPath(step, &entryFrame, 1);
            MarkTruncated(d.path, &step);
        }
        if (track.truncated) MarkTruncated(d.path, nullptr);
    }

    // Track header: version and flags, then creation and modification times (64-bit in
    // version 1), then the track ID. The first track header of a track counts.
    void TrackHeader(mmStreamReader* reader, const StreamBox& box, TrackState& t) {
        if (t.report.trackId) return;
        uint8_t room[24];
        ByteCursor p = LoadHead(reader, box, room);
        const uint32_t version = p.U8();
        p.U24();
        p.Take(version == 1 ? 16 : 8);
        const uint32_t id = p.U32();
        if (!p.cutShort) t.report.trackId = id;
    }

    void Media(mmStreamReader* reader, const StreamBox& mdia, TrackState& t) {
        Children(reader, mdia, [&](const StreamBox& box) {
            if (box.type == fourcc::hdlr) {
                // Version and flags, a pre-defined (or component type) field, the handler type.
                if (t.report.handlerType) return;
                uint8_t room[12];
                ByteCursor p = LoadHead(reader, box, room);
                p.U32();
                p.U32();
                const uint32_t handler = p.Code();
                if (!p.cutShort) t.report.handlerType = handler;
            } else if (box.type == fourcc::minf) {
                Children(reader, box, [&](const StreamBox& stbl) {
                    if (stbl.type == fourcc::stbl) SampleTable(reader, stbl, t);
                });
            }
        });
    }

    // The sample descriptions are kept and read when the whole track has been seen, so that a
    // handler written after them still chooses the entries' layout.
    void SampleTable(mmStreamReader* reader, const StreamBox& stbl, TrackState& t) {
        Children(reader, stbl, [&](const StreamBox& box) {
            if (box.type == fourcc::stsd) {
                Description d;
                if (!d.path.assign(path.data(), path.size())) return;
                if (Load(reader, box.payloadStart, box.end - box.payloadStart, d.bytes) == Loaded::kNoRoom) return;
                (void)t.descriptions.push_back(std::move(d));
            } else if (box.type == fourcc::sgpd) {
                BudgetList<uint8_t> bytes;
                Load(reader, box.payloadStart, box.end - box.payloadStart, bytes);
                ReadSeigKeyIds(CursorOver(bytes), t.seigKeyIds, budget);
            } else if (box.type == fourcc::stsz && !t.tables.sizes) {
                t.tables.sizes = box;
            } else if (box.type == fourcc::stsc && !t.tables.chunks) {
                t.tables.chunks = box;
            } else if ((box.type == fourcc::stco || box.type == fourcc::co64) && !t.tables.offsets) {
                t.tables.offsets = box;
                t.tables.largeOffsets = box.type == fourcc::co64;
            } else {
                NoteSampleInfo(reader, box, t.report.sampleInfo);
            }
        });
    }

    // Compressed movie: dcom names the method, cmvd holds the inflated size and a zlib stream of
    // a whole movie box. The inflated bytes are read as a stream of their own.
    void CompressedMovie(mmStreamReader* reader, const StreamBox& cmov, int nesting) {
        if (nesting + 1 >= kMaxMovieNesting) return;
        bool zlib = false;
        std::optional<StreamBox> packed;
        Children(reader, cmov, [&](const StreamBox& box) {
            if (box.type == fourcc::dcom) {
                uint8_t room[4];
                const ByteCursor method = LoadHead(reader, box, room);
                zlib = method.size == 4 && std::memcmp(method.data, "zlib", 4) == 0;
            } else if (box.type == fourcc::cmvd && !packed && box.end > box.payloadStart) {
                packed = box;
            }
        });
        if (!zlib || !packed) return;
        // The declared size, then the stream, as far as the box (and at most kMaxLoadedBox) holds it.
        uint8_t declared[4];
        reader->Seek(packed->payloadStart);
        if (packed->end - packed->payloadStart <= 4 || reader->ReadBytes(declared, 4) != 4) return;
        const int64_t packedLength =
            std::min<int64_t>(std::min<int64_t>(packed->end - packed->payloadStart, kMaxLoadedBox),
                              RemainingBytes(reader) + 4) -
            4;
        if (packedLength <= 0) return;
        int64_t limit = InflatedSizeLimit(static_cast<uint32_t>(ByteCursor(declared, 4).U32()), packedLength);
        // What every compressed movie of the walk inflates to together is bounded as well.
        const int64_t allowance = ParseBudget::InflateAllowance();
        const bool cutByAllowance = limit > allowance;
        if (cutByAllowance) limit = allowance;
        if (limit <= 0) {
            if (cutByAllowance) report.incomplete = true;
            return;
        }
        Inflater inflater(limit);
        const InflateOutcome outcome = inflater.Run(reader, packedLength);
        ParseBudget::SpendInflated(inflater.Produced());
        if (outcome == InflateOutcome::kOutOfMemory) {
            report.incomplete = true;
            return;
        }
        if (outcome == InflateOutcome::kFailed && inflater.Produced() == limit && cutByAllowance) {
            report.incomplete = true;
        }
        // A stream that ends early still gives what it produced, as the judge's reader takes it.
        int64_t length = 0;
        uint8_t* inflated = inflater.Take(length);
        mmBufReader inner(inflated, static_cast<int32_t>(length), mmBufReader::TakeOver{});
        if (inner.Ok()) {
            Stream(&inner, nesting + 1);
        } else {
            report.incomplete = true;
        }
    }

    // A box that carries per-sample encryption information, noted by its kind.
    static void NoteSampleInfo(mmStreamReader* reader, const StreamBox& box, SampleInfoBoxes& boxes) {
        if (box.type == fourcc::senc) {
            boxes.senc = true;
        } else if (box.type == fourcc::senC) {
            boxes.sencAlt = true;
        } else if (box.type == fourcc::saiz) {
            boxes.saiz = true;
        } else if (box.type == fourcc::saio) {
            boxes.saio = true;
        } else if (box.type == fourcc::uuid && HasExtendedType(reader, box, kUuidSampleEncryption)) {
            boxes.uuidForm = true;
        }
    }

    void Fragment(mmStreamReader* reader, const StreamBox& moof) {
        ++fragmentNumber;
        ++report.fragments.count;
        BudgetList<FragmentBoxes> encryptedTracks;
        bool anyEncryption = false;
        Children(reader, moof, [&](const StreamBox& box) {
            if (box.type == fourcc::traf) {
                TrackFragment(reader, box, encryptedTracks, anyEncryption);
            } else {
                MaybeKeySystem(reader, box, BoxLocation::kFragment);
            }
        });
        if (anyEncryption) ++report.fragments.withSampleEncryption;
        // By track ID, each once, with what all its track fragments hold.
        std::sort(encryptedTracks.begin(), encryptedTracks.end(),
                  [](const FragmentBoxes& a, const FragmentBoxes& b) { return a.trackId < b.trackId; });
        for (size_t i = 0; i < encryptedTracks.size();) {
            const uint32_t id = encryptedTracks[i].trackId;
            SampleInfoBoxes boxes;
            for (; i < encryptedTracks.size() && encryptedTracks[i].trackId == id; ++i) {
                boxes.Add(encryptedTracks[i].boxes);
            }
            TrackSampleEncryption* t = TrackEntry(id);
            if (!t) continue;
            if (boxes.Encryption()) ++t->fragments;
            t->boxes.Add(boxes);
        }
    }

    // Track fragment: its header's track ID, which boxes of per-sample encryption information it
    // holds (sample encryption data is senc, senC or the uuid form), and the key IDs of its seig groups.
    void TrackFragment(mmStreamReader* reader, const StreamBox& traf, BudgetList<FragmentBoxes>& encryptedTracks,
                       bool& anyEncryption) {
        std::optional<uint32_t> trackId;
        SampleInfoBoxes boxes;
        BudgetList<BudgetText> seig;
        Children(reader, traf, [&](const StreamBox& box) {
            if (box.type == fourcc::tfhd && !trackId) {
                uint8_t room[8];
                ByteCursor p = LoadHead(reader, box, room);
                p.U32();
                const uint32_t id = p.U32();
                if (!p.cutShort) trackId = id;
            } else if (box.type == fourcc::sgpd) {
                BudgetList<uint8_t> bytes;
                Load(reader, box.payloadStart, box.end - box.payloadStart, bytes);
                ReadSeigKeyIds(CursorOver(bytes), seig, budget);
            } else {
                NoteSampleInfo(reader, box, boxes);
            }
        });
        if (boxes.Encryption()) anyEncryption = true;
        if (!trackId) return;
        if (boxes.Any()) (void)encryptedTracks.push_back(FragmentBoxes{*trackId, boxes});
        if (!seig.empty()) AddSeigKeyIds(*trackId, seig);
    }

    // The sample encryption record of a track, made on first use while the report has room.
    // The pointer stays good until the next record is made.
    TrackSampleEncryption* TrackEntry(uint32_t trackId) {
        const int64_t found = byTrackIndex.Find(byTrack, trackId);
        if (found >= 0) return &byTrack[static_cast<size_t>(found)];
        if (!Spend()) return nullptr;
        TrackSampleEncryption t;
        t.trackId = trackId;
        if (!byTrack.push_back(std::move(t))) return nullptr;
        if (!byTrackIndex.Add(byTrack, byTrack.size() - 1)) {
            byTrack.truncate(byTrack.size() - 1);
            return nullptr;
        }
        return &byTrack.back();
    }

    // The key IDs move to the track's record; the repeats among them go when the walk finishes.
    void AddSeigKeyIds(uint32_t trackId, BudgetList<BudgetText>& keyIds) {
        TrackSampleEncryption* t = TrackEntry(trackId);
        if (!t) return;
        for (BudgetText& k : keyIds) {
            if (!t->seigKeyIds.push_back(std::move(k))) return;
        }
    }

    // One more item for the report; false (and the report incomplete) when there is no room.
    bool Spend() {
        if (budget == 0) {
            report.incomplete = true;
            return false;
        }
        --budget;
        return true;
    }

    ProtectionReport& report;
    const uint64_t refusalsBefore;      // allocations refused under the budget before the walk
    BudgetList<Frame> path;             // of the box being read
    BudgetList<Frame> truncatedFrames;  // of the box cut short that the report names
    bool truncatedEntry = false;        // it is a sample entry below those frames
    uint64_t truncations = 0;           // boxes found cut short so far
    uint32_t fragmentNumber = 0;
    BudgetList<TrackSampleEncryption> byTrack;  // in the order first met; sorted when the walk finishes
    TrackIdIndex byTrackIndex;
    size_t budget = kMaxReportItems;
};

}  // namespace

void ReadProtectionReport(mmStreamReader* reader, ProtectionReport& report) {
    report = ProtectionReport();
    if (!reader) return;
    // The walk's loops never write into the failure trace of a parse that shares the reader.
    FailureTrace* const trace = reader->failureTrace;
    reader->failureTrace = nullptr;
    // Memory running out leaves out what found no room; what was read stays in the report.
    auto walk = [&] {
        Walker walker(report);
        walker.Stream(reader, 0);
        walker.Finish();
    };
    // A budget bounds what the walk's compressed movies inflate to in all: that of the parse the
    // walk is part of, or else one of its own.
    if (ParseBudget::InForce()) {
        walk();
    } else {
        ParseBudget budget;
        walk();
    }
    reader->failureTrace = trace;
}

bool ReadProtectionReportFile(const char* nativePath, ProtectionReport& report, int& openError) {
    report = ProtectionReport();
    openError = 0;
    Mp4StreamReader reader;
    if (!nativePath || !reader.OpenNative(nativePath)) {
        openError = errno;
        return false;
    }
    ReadProtectionReport(&reader, report);
    return true;
}
