// The protection reader's walk: top-level boxes, the movie box (an inflated compressed one too),
// each track's header, handler and sample descriptions, and the movie fragments. It reads box
// headers by themselves and loads into memory only the small boxes it takes apart, never media
// data. Every box is bounded by its parent and the parent by the stream, so a declared size
// never reaches past the bytes the stream holds, and every step moves forward by at least a
// header.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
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

// Loads `length` bytes from `from` (at most kMaxLoadedBox). False when fewer could be had.
bool Load(mmStreamReader* reader, int64_t from, int64_t length, std::vector<uint8_t>& out) {
    const bool whole = length <= kMaxLoadedBox;
    const int64_t n = whole ? length : kMaxLoadedBox;
    out.resize(static_cast<size_t>(n));
    if (n == 0) return true;
    reader->Seek(from);
    const int32_t got = reader->ReadBytes(out.data(), static_cast<int32_t>(n));
    if (got < n) out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return whole && got == n;
}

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

// "moov/trak[2]/mdia": each type as its four characters (a byte outside printable ASCII as
// \xNN), with its 1-based index among the siblings of the same type from 2 on. A frame's index is
// counted once and kept in it.
std::string PathText(std::vector<Frame>& frames) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (Frame& f : frames) {
        if (!out.empty()) out += '/';
        for (int i = 0; i < 4; ++i) {
            const unsigned c = (f.type >> (8 * i)) & 0xffu;
            if (c >= 0x20 && c < 0x7f && c != '\\') {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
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
        if (f.index > 1) out += "[" + std::to_string(f.index) + "]";
    }
    return out;
}

struct Description {
    std::vector<uint8_t> bytes;
    std::vector<Frame> path;  // of the stsd box
};

// Where a track's sample tables are, to find the samples of an object descriptor stream.
struct SampleTables {
    std::optional<StreamBox> sizes, chunks, offsets;
    bool largeOffsets = false;  // co64
};

struct TrackState {
    TrackReport report;
    std::vector<Description> descriptions;
    std::vector<std::string> seigKeyIds;
    SampleTables tables;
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
    std::vector<uint8_t> sizeBytes, chunkBytes, offsetBytes;
    const auto load = [&](const StreamBox& box, std::vector<uint8_t>& out) {
        Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, kMaxDescriptorTable), out);
        return ByteCursor(out.data(), out.size());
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
    std::vector<uint8_t> bytes;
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
            Load(reader, at, std::min<int64_t>(size, fileSize - at), bytes);
            count += CountIpmpInCommands(ByteCursor(bytes.data(), bytes.size()));
            at += size;
        }
        if (++steps > kMaxDescriptorSamples) break;
    }
    return count;
}

class Walker {
public:
    explicit Walker(ProtectionReport& r) : report(r) {}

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
        report.fragments.byTrack.clear();
        for (auto& kv : byTrack) report.fragments.byTrack.push_back(std::move(kv.second));
    }

private:
    // Each child box in turn, with its frame on the path while it is visited. A child cut short
    // marks the report.
    template <typename F>
    void Children(mmStreamReader* reader, const StreamBox& parent, F&& visit) {
        ForEachChild(reader, parent.payloadStart, parent.end, [&](const StreamBox& box, int64_t start) {
            path.push_back(Frame{reader, box.type, start, parent.payloadStart, parent.end});
            if (box.truncated) MarkTruncated(path, nullptr);
            visit(box);
            path.pop_back();
            return true;
        });
    }

    // Records a box cut short at `frames` (and `entry`, a sample entry below them): the first one
    // found, or one inside the box recorded before, which says more precisely where.
    void MarkTruncated(std::vector<Frame>& frames, const std::string* entry) {
        ++truncations;
        const bool inside = truncatedFrames.size() <= frames.size() &&
                            std::equal(truncatedFrames.begin(), truncatedFrames.end(), frames.begin()) &&
                            !(truncatedFrames.size() == frames.size() && truncatedEntry);
        if (report.truncated && !inside) return;
        report.truncated = true;
        report.truncatedAt = PathText(frames);
        truncatedFrames = frames;
        truncatedEntry = entry != nullptr;
        if (entry) report.truncatedAt += "/" + *entry;
    }

    void KeySystem(mmStreamReader* reader, const StreamBox& box, bool legacyForm, BoxLocation where) {
        if (!Spend()) return;
        std::vector<uint8_t> bytes;
        const int64_t skip = legacyForm ? 16 : 0;
        const bool whole = Load(reader, box.payloadStart + skip, box.end - box.payloadStart - skip, bytes);
        KeySystemReport k = ReadKeySystem(ByteCursor(bytes.data(), bytes.size()), legacyForm, budget);
        k.truncated = k.truncated || box.truncated || !whole;
        if (k.truncated) MarkTruncated(path, nullptr);
        k.location = where;
        k.fragment = where == BoxLocation::kFragment ? fragmentNumber : 0;
        report.psshs.push_back(std::move(k));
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
                std::vector<uint8_t> bytes;
                Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, kMaxDescriptorTable),
                     bytes);
                report.iodsIpmpDescriptors += CountIpmpInInitialDescriptor(ByteCursor(bytes.data(), bytes.size()));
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
        report.tracks.push_back(std::move(t.report));
    }

    // One sample description read into the track; an entry cut short, or a count the
    // description cannot hold, marks the report with the path of the entry or the description.
    void Descriptions(Description& d, TrackReport& track) {
        const size_t first = track.entries.size();
        track.truncated = false;
        if (!ReadSampleDescription(ByteCursor(d.bytes.data(), d.bytes.size()), track.handlerType, track, budget)) {
            report.incomplete = true;
        }
        for (size_t i = first; i < track.entries.size(); ++i) {
            const SampleEntryReport& e = track.entries[i];
            if (!e.truncated) continue;
            uint32_t sameType = 0;
            for (size_t j = first; j <= i; ++j) sameType += track.entries[j].format == e.format;
            std::vector<Frame> entryFrame{Frame{nullptr, e.format, 0, 0, 0, sameType}};
            const std::string step = PathText(entryFrame);
            MarkTruncated(d.path, &step);
        }
        if (track.truncated) MarkTruncated(d.path, nullptr);
    }

    // Track header: version and flags, then creation and modification times (64-bit in
    // version 1), then the track ID. The first track header of a track counts.
    void TrackHeader(mmStreamReader* reader, const StreamBox& box, TrackState& t) {
        if (t.report.trackId) return;
        std::vector<uint8_t> bytes;
        Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, 24), bytes);
        ByteCursor p(bytes.data(), bytes.size());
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
                std::vector<uint8_t> bytes;
                Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, 12), bytes);
                ByteCursor p(bytes.data(), bytes.size());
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
                t.descriptions.emplace_back();
                t.descriptions.back().path = path;
                Load(reader, box.payloadStart, box.end - box.payloadStart, t.descriptions.back().bytes);
            } else if (box.type == fourcc::sgpd) {
                std::vector<uint8_t> bytes;
                Load(reader, box.payloadStart, box.end - box.payloadStart, bytes);
                ReadSeigKeyIds(ByteCursor(bytes.data(), bytes.size()), t.seigKeyIds, budget);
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
                std::vector<uint8_t> method;
                Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, 4), method);
                zlib = method.size() == 4 && std::memcmp(method.data(), "zlib", 4) == 0;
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
        std::map<uint32_t, SampleInfoBoxes> encryptedTracks;
        bool anyEncryption = false;
        Children(reader, moof, [&](const StreamBox& box) {
            if (box.type == fourcc::traf) {
                TrackFragment(reader, box, encryptedTracks, anyEncryption);
            } else {
                MaybeKeySystem(reader, box, BoxLocation::kFragment);
            }
        });
        if (anyEncryption) ++report.fragments.withSampleEncryption;
        for (const auto& [id, boxes] : encryptedTracks) {
            TrackSampleEncryption* t = TrackEntry(id);
            if (!t) continue;
            if (boxes.Encryption()) ++t->fragments;
            t->boxes.Add(boxes);
        }
    }

    // Track fragment: its header's track ID, which boxes of per-sample encryption information it
    // holds (sample encryption data is senc, senC or the uuid form), and the key IDs of its seig groups.
    void TrackFragment(mmStreamReader* reader, const StreamBox& traf,
                       std::map<uint32_t, SampleInfoBoxes>& encryptedTracks, bool& anyEncryption) {
        std::optional<uint32_t> trackId;
        SampleInfoBoxes boxes;
        std::vector<std::string> seig;
        Children(reader, traf, [&](const StreamBox& box) {
            if (box.type == fourcc::tfhd && !trackId) {
                std::vector<uint8_t> bytes;
                Load(reader, box.payloadStart, std::min<int64_t>(box.end - box.payloadStart, 8), bytes);
                ByteCursor p(bytes.data(), bytes.size());
                p.U32();
                const uint32_t id = p.U32();
                if (!p.cutShort) trackId = id;
            } else if (box.type == fourcc::sgpd) {
                std::vector<uint8_t> bytes;
                Load(reader, box.payloadStart, box.end - box.payloadStart, bytes);
                ReadSeigKeyIds(ByteCursor(bytes.data(), bytes.size()), seig, budget);
            } else {
                NoteSampleInfo(reader, box, boxes);
            }
        });
        if (boxes.Encryption()) anyEncryption = true;
        if (!trackId) return;
        if (boxes.Any()) encryptedTracks[*trackId].Add(boxes);
        if (!seig.empty()) AddSeigKeyIds(*trackId, seig);
    }

    // The sample encryption record of a track, made on first use while the report has room.
    TrackSampleEncryption* TrackEntry(uint32_t trackId) {
        auto it = byTrack.find(trackId);
        if (it != byTrack.end()) return &it->second;
        if (!Spend()) return nullptr;
        TrackSampleEncryption& t = byTrack[trackId];
        t.trackId = trackId;
        return &t;
    }

    void AddSeigKeyIds(uint32_t trackId, const std::vector<std::string>& keyIds) {
        TrackSampleEncryption* t = TrackEntry(trackId);
        if (!t) return;
        std::set<std::string>& seen = seigSeen[trackId];
        for (const std::string& k : keyIds) {
            if (seen.insert(k).second) t->seigKeyIds.push_back(k);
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
    std::vector<Frame> path;             // of the box being read
    std::vector<Frame> truncatedFrames;  // of the box cut short that the report names
    bool truncatedEntry = false;         // it is a sample entry below those frames
    uint64_t truncations = 0;            // boxes found cut short so far
    uint32_t fragmentNumber = 0;
    std::map<uint32_t, TrackSampleEncryption> byTrack;
    std::map<uint32_t, std::set<std::string>> seigSeen;
    size_t budget = kMaxReportItems;
};

}  // namespace

void ReadProtectionReport(mmStreamReader* reader, ProtectionReport& report) {
    report = ProtectionReport();
    if (!reader) return;
    // The walk's loops never write into the failure trace of a parse that shares the reader.
    FailureTrace* const trace = reader->failureTrace;
    reader->failureTrace = nullptr;
    // Running out of memory ends the walk; what was read before stays in the report.
    auto walk = [&] {
        try {
            Walker walker(report);
            walker.Stream(reader, 0);
            walker.Finish();
        } catch (...) {
            report.incomplete = true;
        }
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
