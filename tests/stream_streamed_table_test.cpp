// A large table filled from a reader that can read again passes through the reader's buffer and
// keeps only its last bytes. Whatever is asked of it afterwards (words anywhere, spans, overwrites,
// appends, a shorter length) it must answer as a table that holds every byte, filled from the
// same bytes: the same entries on the way, the same budget, the same reader position.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "ByteSource.h"
#include "Mp4StreamReader.h"
#include "ParseBudget.h"
#include "TableMemory.h"
#include "mmBufReader.h"
#include "mmBuffer.h"

using namespace bb;

namespace {

constexpr uint32_t kFrom = static_cast<uint32_t>(mmBuffer::kStreamFrom);
constexpr uint32_t kEdge = mmBuffer::kEdgeBytes;

// Bytes that differ from their neighbours, so that a byte from a wrong offset shows.
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + 1) & 0xff);
    return b;
}

// Gives its bytes like a MemorySource, counting the fetches, and fails every fetch that reaches
// `failFrom` or beyond (-1: none) once `broken` is set.
class TestSource final : public ByteSource {
public:
    explicit TestSource(const Bytes& bytes) : bytes(bytes) {}
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset) override {
        ++fetches;
        if (broken && failFrom >= 0 && offset + count > failFrom) return -1;
        const int64_t size = static_cast<int64_t>(bytes.size());
        if (offset >= size) return 0;
        const int64_t n = count < size - offset ? count : size - offset;
        std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(n));
        return n;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes.size()); }

    const Bytes& bytes;
    int64_t failFrom = -1;
    bool broken = false;
    int fetches = 0;
};

// Everything the entries passed to a sink: their bytes in order, and how many there were.
class Collected final : public TableEntrySink {
public:
    explicit Collected(uint32_t entrySize) : entrySize(entrySize) {}
    void Entries(const uint8_t* bytes, uint32_t count) override {
        received.insert(received.end(), bytes, bytes + size_t{count} * entrySize);
        entries += count;
    }
    uint32_t entrySize;
    Bytes received;
    uint64_t entries = 0;
};

struct TableCase {
    const char* name;
    uint32_t bytes;      // the table's bytes, as the parser asks for them
    uint32_t entrySize;  // 4, 8 or 12
    uint32_t entries;    // passed to the sink; the rest of the bytes are stray
    uint32_t extra;      // capacity beyond the bytes
    int64_t fileCut;     // the file ends this many bytes before the table does (0: it holds it all)
    int64_t failAt;      // from the table's start: fetches reaching here fail during the fill (-1: none)
    bool announced;      // the reader was told the region (a movie box) beforehand
    bool streams;        // the table streams (else it is held either way)
    // Whether the two hold the same bytes. Where the source fails inside the table, a held table
    // loses the whole of the failed fetch and a streamed one only the pieces that failed: each
    // then holds the file's bytes or zeros, and the reader says that a read failed.
    bool sameBytes = true;
};

constexpr uint32_t kAt = 1003;  // where the table starts in the file: not a multiple of anything

const TableCase kTables[] = {
    {"just under the streaming size", kFrom - 4, 4, (kFrom - 4) / 4, 0, 0, -1, false, false},
    {"exactly the streaming size, words", kFrom, 4, kFrom / 4, 0, 0, -1, false, true},
    {"one byte over the streaming size, runs of three words", kFrom + 1, 12, (kFrom + 1) / 12, 0, 0, -1, false, true},
    {"runs of two words, in a movie box", 3 * kFrom, 8, 3 * kFrom / 8, 0, 0, -1, true, true},
    {"runs of three words, fewer counted than held", 12 * 20000, 12, 19000, 0, 0, -1, true, true},
    {"stray bytes past the entries, inside the kept end", kFrom + 8 * 100 + 5, 8, 2148, 0, 0, -1, false, true},
    {"stray bytes past the kept end", kFrom * 2 + 1000, 4, (kFrom * 2) / 4, 0, 0, -1, true, true},
    {"room beyond the bytes", kFrom * 4, 4, kFrom, 5000, 0, -1, true, true},
    {"the file ends inside the table", kFrom * 5, 8, kFrom * 5 / 8, 0, 3000, -1, true, true},
    {"the file ends inside the kept end", kFrom * 5, 12, kFrom * 5 / 12, 0, 100, -1, false, true},
    {"the source fails for the whole table", kFrom * 6, 4, kFrom * 6 / 4, 0, 0, 0, false, true},
    {"the source fails past the table", kFrom * 3, 4, kFrom * 3 / 4, 0, 0, kFrom * 3 + 10, true, true},
    {"the source fails inside the table", kFrom * 8, 4, kFrom * 2, 0, 0, kFrom * 5, false, true, false},
    {"the source fails inside the table, in a movie box", kFrom * 8, 4, kFrom * 2, 0, 0, kFrom * 5, true, true, false},
};

// What one probe saw; equal for the two tables.
struct Seen {
    std::vector<uint64_t> values;
    Bytes contents;
    uint32_t length = 0;
    int32_t capacity = 0;
    int64_t budgetLeft = 0;
    int64_t readerAt = 0;
    Bytes received;
    uint64_t entries = 0;
};

using Probe = std::function<void(mmBuffer&, std::vector<uint64_t>&)>;

// A word at `at` and a 64-bit value at `at`, as GetU32BE and GetU64BE read them from there.
void WordsAt(mmBuffer& t, uint64_t at, std::vector<uint64_t>& out) {
    t.position = static_cast<uint32_t>(at);
    out.push_back(t.GetU32BE());
    out.push_back(t.position);
    t.position = static_cast<uint32_t>(at);
    out.push_back(t.GetU64BE());
    out.push_back(t.position);
}

void SpanAt(mmBuffer& t, uint64_t at, uint64_t bytes, std::vector<uint64_t>& out) {
    const uint8_t* p = t.Span(at, bytes);
    out.push_back(p != nullptr);
    if (p) out.insert(out.end(), p, p + bytes);
}

const struct {
    const char* name;
    bool readsBack;  // asks for bytes before the kept end
    Probe probe;
} kProbes[] = {
    {"the last words", false,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         for (uint64_t back : {4u, 8u, 12u, 16u, kEdge}) WordsAt(t, t.length - back, out);
         WordsAt(t, t.length - 2, out);  // runs past the end: the missing bytes read as 0
         WordsAt(t, t.length, out);
         SpanAt(t, t.length - 64, 64, out);
         SpanAt(t, t.length - 4, 8, out);
     }},
    {"early words", true,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         for (uint64_t at : {uint64_t{0}, uint64_t{4}, uint64_t{7}, uint64_t{t.length / 2}}) WordsAt(t, at, out);
         WordsAt(t, t.length - kEdge - 2, out);  // across the start of the kept end
         WordsAt(t, t.length - 6, out);
     }},
    {"a word across the start of the kept end", true,
     [](mmBuffer& t, std::vector<uint64_t>& out) { WordsAt(t, t.length - kEdge - 1, out); }},
    {"early spans and runs", true,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         SpanAt(t, 0, 16, out);
         SpanAt(t, t.length - kEdge - 40, 100, out);
         SpanAt(t, 0, uint64_t{t.length} + 1, out);
         std::vector<uint32_t> run(50);
         t.position = 8;
         t.GetU32Run(run.data(), 50);
         out.insert(out.end(), run.begin(), run.end());
         out.push_back(t.position);
     }},
    {"overwrites at the end", false,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         t.position = t.length - 4;
         out.push_back(t.PutU32BE(0xA1A2A3A4u));
         t.position = t.length - 2;
         out.push_back(t.PutU32BE(0xB1B2B3B4u));  // not all written: refused
         t.position = t.length - 8;
         out.push_back(t.GetU64BE());
     }},
    {"overwrites early", true,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         t.position = 8;
         out.push_back(t.PutU32BE(0xC1C2C3C4u));
         out.push_back(t.position);
         t.position = 8;
         out.push_back(t.GetU32BE());
     }},
    {"appends of every kind", false,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         std::vector<uint32_t> values(300);
         for (uint32_t i = 0; i < 300; ++i) values[i] = i * 0x01010101u;
         out.push_back(t.AppendU32BE(0xD1D2D3D4u));
         out.push_back(t.AppendU64BE(0x0102030405060708ull));
         out.push_back(t.AppendU32BEs(values.data(), 0, 300));
         out.push_back(t.AppendU32BEs(nullptr, 0xE1E2E3E4u, 70));
         uint8_t* more = t.Extend(64);
         out.push_back(more != nullptr);
         if (more) std::memset(more, 0x5A, 64);
         out.push_back(t.Reserve(8000));
         WordsAt(t, t.length - 68, out);
     }},
    {"appends past the capacity", false,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         const uint32_t words = static_cast<uint32_t>(t.capacity) / 4 + 10;
         for (uint32_t i = 0; i < words; ++i) {
             if (!t.AppendU32BE(i)) {
                 out.push_back(i);
                 break;
             }
         }
         WordsAt(t, t.length - 8, out);
     }},
    {"a shorter length inside the kept end, then appends", false,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         t.length -= 12;
         out.push_back(t.AppendU32BE(0xF1F2F3F4u));
         out.push_back(t.AppendU64BE(0x1112131415161718ull));
         WordsAt(t, t.length - 12, out);
     }},
    {"a length shorter than the kept end, then appends", true,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         t.length = t.length / 2 + 2;
         out.push_back(t.AppendU32BE(0x21222324u));
         out.push_back(t.AppendU32BEs(nullptr, 0x31323334u, 3));
         WordsAt(t, t.length - 16, out);
     }},
    {"a length shorter than the kept end, then words", true,
     [](mmBuffer& t, std::vector<uint64_t>& out) {
         t.length = t.length / 3;
         WordsAt(t, t.length - 4, out);
         WordsAt(t, t.length - 2, out);
         SpanAt(t, 0, 8, out);
     }},
};

// Fills a table from `file` as the case says, streamed or held, and runs `probe` on it.
Seen FillAndProbe(const TableCase& c, const Bytes& file, bool stream, const Probe& probe, bool* heldAfterFill,
                  bool* heldAfterProbe, bool* readFailed) {
    ParseBudget budget;
    TestSource source(file);
    source.failFrom = c.failAt >= 0 ? kAt + c.failAt : -1;
    Mp4StreamReader reader;
    EXPECT_TRUE(reader.Attach(&source));
    if (c.announced) reader.WillRead(static_cast<int64_t>(file.size()));
    // The table's box header and count come first, through the reader's buffer.
    reader.Seek(kAt - 8);
    (void)reader.ReadU64BE();
    source.broken = true;
    Seen seen;
    Collected sink(c.entrySize);
    TableFill how;
    how.entrySize = c.entrySize;
    how.entries = c.entries;
    how.sink = &sink;
    how.stream = stream;
    const int32_t capacity = static_cast<int32_t>(c.bytes + c.extra);
    std::unique_ptr<mmBuffer> made(stream ? new mmBuffer(capacity, mmBuffer::Unheld{}) : new mmBuffer(capacity));
    mmBuffer& table = *made;
    EXPECT_TRUE(table.Ok());
    table.Fill(&reader, static_cast<int32_t>(c.bytes), how);
    source.broken = false;
    *heldAfterFill = table.Held();
    seen.readerAt = reader.Tell();
    seen.received = sink.received;
    seen.entries = sink.entries;
    probe(table, seen.values);
    *heldAfterProbe = table.Held();
    seen.length = table.length;
    seen.capacity = table.capacity;
    seen.budgetLeft = budget.Left();
    const uint8_t* all = table.Contiguous();
    EXPECT_NE(all, nullptr);
    if (all) seen.contents.assign(all, all + table.length);
    *readFailed = reader.ReadFailed();
    return seen;
}

void ExpectSame(const Seen& streamed, const Seen& held) {
    EXPECT_EQ(streamed.entries, held.entries);
    EXPECT_TRUE(streamed.received == held.received) << "the sink received other bytes";
    EXPECT_EQ(streamed.readerAt, held.readerAt);
    EXPECT_EQ(streamed.values, held.values);
    EXPECT_EQ(streamed.length, held.length);
    EXPECT_EQ(streamed.capacity, held.capacity);
    EXPECT_EQ(streamed.budgetLeft, held.budgetLeft);
    EXPECT_TRUE(streamed.contents == held.contents) << "the tables hold other bytes";
}

}  // namespace

TEST(StreamedTable, ReadsAndBehavesAsAHeldTable) {
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.name);
        const Bytes file = Pattern(kAt + c.bytes - static_cast<size_t>(c.fileCut));
        for (const auto& p : kProbes) {
            SCOPED_TRACE(p.name);
            bool streamedFill = false, streamedProbe = false, streamedFailed = false;
            bool heldFill = false, heldProbe = false, heldFailed = false;
            const Seen streamed = FillAndProbe(c, file, true, p.probe, &streamedFill, &streamedProbe, &streamedFailed);
            const Seen held = FillAndProbe(c, file, false, p.probe, &heldFill, &heldProbe, &heldFailed);
            EXPECT_EQ(streamedFailed, heldFailed);
            if (c.sameBytes) {
                ExpectSame(streamed, held);
            } else {
                EXPECT_TRUE(streamedFailed);
                EXPECT_EQ(streamed.readerAt, held.readerAt);
                EXPECT_EQ(streamed.length, held.length);
                EXPECT_EQ(streamed.capacity, held.capacity);
                EXPECT_EQ(streamed.budgetLeft, held.budgetLeft);
                EXPECT_EQ(streamed.entries, held.entries);
            }
            EXPECT_TRUE(heldFill);
            // A streamed table keeps its end only, and is read back whole when an earlier byte is asked for.
            EXPECT_EQ(streamedFill, !c.streams);
            EXPECT_EQ(streamedProbe, !c.streams || p.readsBack);
        }
    }
}

TEST(StreamedTable, ASinkSeesEveryEntryOnceWithoutProbes) {
    // The sink's entries alone, over every case: what a parse that never looks at the table again
    // (a video track's sums) relies on.
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.name);
        const Bytes file = Pattern(kAt + c.bytes - static_cast<size_t>(c.fileCut));
        bool a = false, b = false, f = false;
        const Probe none = [](mmBuffer&, std::vector<uint64_t>&) {};
        const Seen streamed = FillAndProbe(c, file, true, none, &a, &b, &f);
        const uint32_t whole = c.bytes / c.entrySize;
        EXPECT_EQ(streamed.entries, c.entries < whole ? c.entries : whole);
        ASSERT_EQ(streamed.received.size(), streamed.entries * c.entrySize);
        // The entries are the file's bytes where the source delivered them, zeros elsewhere; the
        // bytes the reader had buffered before a failure are delivered.
        const bool fails = c.failAt >= 0 && c.failAt < static_cast<int64_t>(c.bytes);
        EXPECT_EQ(f, fails);
        size_t wrong = 0;
        for (size_t i = 0; i < streamed.received.size(); ++i) {
            const size_t at = kAt + i;
            const uint8_t want = at < file.size() ? file[at] : 0;
            const bool buffered = at < size_t{kAt} - 8 + Mp4StreamReader::kSmallRead;
            if (streamed.received[i] != want && (!fails || buffered || streamed.received[i] != 0)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Reading a streamed table back needs its whole storage, which was counted but not taken: when
// the system refuses it, the early bytes read as 0 and the refusal is noted (as any table's is),
// the table's end still reads, nothing is written, and the next access tries again.
TEST(StreamedTable, AReadBackWithoutMemoryIsNotedAndTriedAgain) {
    struct RefusalsLifted {
        ~RefusalsLifted() { table_memory::RefuseAfter(-1); }
    } lifted;
    const uint32_t bytes = 4 * kFrom;
    const Bytes file = Pattern(kAt + bytes);
    auto word = [&](uint32_t at) {
        return (uint32_t{file[kAt + at]} << 24) | (uint32_t{file[kAt + at + 1]} << 16) |
               (uint32_t{file[kAt + at + 2]} << 8) | file[kAt + at + 3];
    };
    ParseBudget budget;
    TestSource source(file);
    Mp4StreamReader reader;
    ASSERT_TRUE(reader.Attach(&source));
    reader.Seek(kAt);
    TableFill how;
    how.stream = true;
    mmBuffer table(static_cast<int32_t>(bytes), mmBuffer::Unheld{});
    table.Fill(&reader, static_cast<int32_t>(bytes), how);
    ASSERT_FALSE(table.Held());

    table_memory::RefuseAfter(0);
    table.position = 8;
    EXPECT_EQ(table.GetU32BE(), 0u);
    EXPECT_EQ(table.Span(0, 4), nullptr);
    EXPECT_EQ(table.Contiguous(), nullptr);
    table.position = 8;
    EXPECT_FALSE(table.PutU32BE(1));
    EXPECT_TRUE(budget.AllocationFailed());
    EXPECT_FALSE(table.Held());
    table.position = bytes - 4;
    EXPECT_EQ(table.GetU32BE(), word(bytes - 4));
    EXPECT_EQ(table.length, bytes);

    table_memory::RefuseAfter(-1);
    table.position = 8;
    EXPECT_EQ(table.GetU32BE(), word(8));
    EXPECT_TRUE(table.Held());
    EXPECT_EQ(Bytes(table.Contiguous(), table.Contiguous() + table.length), Bytes(file.begin() + kAt, file.end()));
}

// A table filled once more after it was streamed (with room left in its budget) holds the new
// bytes after the old ones, as a held table does: its storage is made for them first.
TEST(StreamedTable, ASecondFillGoesAfterTheFirstAsInAHeldTable) {
    const uint32_t bytes = 4 * kFrom;
    const Bytes file = Pattern(bytes + 4000);
    Bytes got[2];
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream ? "streamed" : "held");
        MemorySource source(file.data(), file.size());
        Mp4StreamReader reader;
        ASSERT_TRUE(reader.Attach(&source));
        TableFill how;
        how.stream = stream == 1;
        mmBuffer table(static_cast<int32_t>(bytes + 3000), mmBuffer::Unheld{});
        table.Fill(&reader, static_cast<int32_t>(bytes), how);
        EXPECT_EQ(table.Held(), stream == 0);
        table.Fill(&reader, 2000, how);
        EXPECT_EQ(table.length, bytes + 2000);
        got[stream].assign(table.Contiguous(), table.Contiguous() + table.length);
    }
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[0], Bytes(file.begin(), file.begin() + bytes + 2000));
}
