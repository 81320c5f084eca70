#include "mmBuffer.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include "ParseBudget.h"
#include "TableMemory.h"
#include "WordRuns.h"
#include "mmStreamReader.h"

namespace {
constexpr int32_t kMinCapacity = 32;
constexpr int64_t kMaxCapacity = 0x7fffffff;
// Entries are at most this long (a 64-bit offset, a run of three words).
constexpr uint32_t kMaxEntrySize = 16;
// What a streamed table's storage starts with, and grows from, at the least.
constexpr uint32_t kMinStore = 64;

// Passes the bytes of a table to a sink in whole entries, however the pieces fall.
class EntryFeed {
public:
    explicit EntryFeed(const TableFill& how) : sink(how.sink), size(how.entrySize), left(how.sink ? how.entries : 0) {}

    bool Wanted() const { return left > 0; }

    void Take(const uint8_t* bytes, uint32_t n) {
        if (left == 0) return;
        uint32_t used = 0;
        if (carried > 0) {
            const uint32_t take = n < size - carried ? n : size - carried;
            std::memcpy(carry + carried, bytes, take);
            carried += take;
            used = take;
            if (carried < size) return;
            sink->Entries(carry, 1);
            carried = 0;
            if (--left == 0) return;
        }
        uint32_t whole = (n - used) / size;
        if (whole > left) whole = left;
        if (whole > 0) {
            sink->Entries(bytes + used, whole);
            left -= whole;
            used += whole * size;
        }
        if (left > 0 && used < n) {
            carried = n - used;
            std::memcpy(carry, bytes + used, carried);
        }
    }

private:
    TableEntrySink* sink;
    uint32_t size;
    uint32_t left;
    uint8_t carry[kMaxEntrySize] = {};
    uint32_t carried = 0;
};
}  // namespace

mmBuffer::mmBuffer(int32_t requestedCapacity) {
    int32_t want = requestedCapacity < kMinCapacity ? kMinCapacity : requestedCapacity;
    if (!ParseBudget::Take(static_cast<size_t>(want))) return;
    store = static_cast<uint8_t*>(table_memory::Allocate(static_cast<size_t>(want)));
    if (store) {
        capacity = want;
        storeCapacity = static_cast<uint32_t>(want);
        ok = true;
    } else {
        ParseBudget::Give(static_cast<size_t>(want));
    }
}

mmBuffer::mmBuffer(int32_t requestedCapacity, Unheld) {
    int32_t want = requestedCapacity < kMinCapacity ? kMinCapacity : requestedCapacity;
    if (!ParseBudget::Take(static_cast<size_t>(want))) return;
    // Room for the bytes a streamed table keeps; the rest is taken by Fill if it holds them.
    const uint32_t room = static_cast<uint32_t>(want) < kEdgeBytes ? static_cast<uint32_t>(want) : kEdgeBytes;
    store = static_cast<uint8_t*>(table_memory::Allocate(room));
    if (!store) {
        ParseBudget::Give(static_cast<size_t>(want));
        return;
    }
    capacity = want;
    storeCapacity = room;
    ok = true;
}

mmBuffer::~mmBuffer() {
    table_memory::Release(store, storeCapacity);
    ParseBudget::Give(static_cast<size_t>(capacity));
}

void mmBuffer::Fill(mmStreamReader* reader, int32_t count, const TableFill& how) {
    if (!ok) return;
    // Only a buffer made Unheld and not filled yet holds less storage than its capacity from its
    // first byte on.
    if (storeFrom == 0 && storeCapacity < static_cast<uint32_t>(capacity)) {
        const bool streaming = how.stream && reader && count >= kStreamFrom && length == 0 &&
                               static_cast<uint32_t>(count) <= static_cast<uint32_t>(capacity) &&
                               storeCapacity >= kEdgeBytes && how.entrySize > 0 && how.entrySize <= kMaxEntrySize &&
                               reader->CanReadAgain();
        if (streaming) {
            Stream(reader, count, how);
            return;
        }
        // Not streamed after all: the buffer takes the rest of its storage now.
        uint8_t* whole = static_cast<uint8_t*>(
            table_memory::Resize(store, storeCapacity, static_cast<size_t>(static_cast<uint32_t>(capacity))));
        if (!whole) {
            table_memory::Release(store, storeCapacity);
            store = nullptr;
            storeCapacity = 0;
            ParseBudget::Give(static_cast<size_t>(capacity));
            capacity = 0;
            ok = false;
            return;
        }
        store = whole;
        storeCapacity = static_cast<uint32_t>(capacity);
    }
    if (!reader || count <= 0) return;
    // Never write beyond the storage, even if a caller asks for more than it allocated.
    uint32_t room = static_cast<uint32_t>(capacity) -
                    (length < static_cast<uint32_t>(capacity) ? length : static_cast<uint32_t>(capacity));
    uint32_t n = static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
    if (n == 0) return;
    // A streamed table holds storage only for its end: room is made there first (reading the
    // table back where its length fell below what it holds).
    if (!MakeStoreRoom(uint64_t{length} + n)) return;
    uint8_t* at = store + (length - storeFrom);
    int32_t got = reader->ReadBytes(at, static_cast<int32_t>(n));
    if (got < 0) got = 0;
    if (static_cast<uint32_t>(got) < n) memset(at + got, 0, n - static_cast<uint32_t>(got));
    length += n;
    if (how.sink && how.entrySize > 0) {
        const uint32_t whole = n / how.entrySize;
        const uint32_t entries = how.entries < whole ? how.entries : whole;
        if (entries > 0) how.sink->Entries(at, entries);
    }
}

void mmBuffer::Stream(mmStreamReader* reader, int32_t count, const TableFill& how) {
    const uint32_t total = static_cast<uint32_t>(count);
    const uint32_t edgeFrom = total > kEdgeBytes ? total - kEdgeBytes : 0;
    storeFrom = edgeFrom;
    origin = reader;
    originOffset = reader->Tell();

    EntryFeed feed(how);
    uint32_t done = 0;
    while (done < total) {
        int64_t available = 0;
        const uint8_t* piece = reader->Peek(total - done, &available);
        uint8_t chunk[4096];
        bool last = false;
        if (!piece || available <= 0) {
            // Nothing held in place: through a chunk of our own, as far as the stream delivers.
            const uint32_t want = total - done < sizeof chunk ? total - done : static_cast<uint32_t>(sizeof chunk);
            const int32_t got = reader->ReadBytes(chunk, static_cast<int32_t>(want));
            if (got <= 0) break;
            piece = chunk;
            available = got;
            last = static_cast<uint32_t>(got) < want;
        } else if (available > total - done) {
            available = total - done;
        }
        const uint32_t n = static_cast<uint32_t>(available);
        if (done + n > edgeFrom) {
            const uint32_t from = done > edgeFrom ? done : edgeFrom;
            std::memcpy(store + (from - edgeFrom), piece + (from - done), done + n - from);
        }
        feed.Take(piece, n);
        // A piece held in place is passed only once it has been read.
        if (piece != chunk) reader->Skip(n);
        done += n;
        if (last) break;
    }
    originBytes = done;
    // What the stream did not deliver reads as zeros, as Fill has it.
    if (done < total) {
        const uint32_t from = done > edgeFrom ? done : edgeFrom;
        std::memset(store + (from - edgeFrom), 0, total - from);
        static const uint8_t zeros[4096] = {};
        for (uint32_t at = done; at < total && feed.Wanted();) {
            const uint32_t n = total - at < sizeof zeros ? total - at : static_cast<uint32_t>(sizeof zeros);
            feed.Take(zeros, n);
            at += n;
        }
        reader->Seek(originOffset + total);
    }
    length = total;
}

bool mmBuffer::ReadBack() {
    if (!ok || !store) return false;
    if (storeFrom == 0) return true;
    uint8_t* whole = static_cast<uint8_t*>(table_memory::Allocate(static_cast<size_t>(capacity)));
    if (!whole) return false;
    const uint32_t wanted = originBytes < storeFrom ? originBytes : storeFrom;
    int64_t got = wanted > 0 && origin ? origin->ReadAgainAt(whole, wanted, originOffset) : 0;
    if (got < 0) got = 0;
    if (got > wanted) got = wanted;
    std::memset(whole + got, 0, storeFrom - static_cast<uint32_t>(got));
    if (length > storeFrom) {
        const uint32_t kept = length - storeFrom < storeCapacity ? length - storeFrom : storeCapacity;
        std::memcpy(whole + storeFrom, store, kept);
    }
    table_memory::Release(store, storeCapacity);
    store = whole;
    storeFrom = 0;
    storeCapacity = static_cast<uint32_t>(capacity);
    origin = nullptr;
    return true;
}

uint32_t mmBuffer::ByteAt(uint64_t index) {
    if (index >= Readable()) return 0u;
    if (index >= storeFrom) return store[index - storeFrom];
    return ReadBack() ? store[index] : 0u;
}

// A value that runs past the readable bytes, or lies where a streamed table holds no bytes:
// what is missing reads as 0.
uint32_t mmBuffer::GetSlowU32BE(uint64_t at) {
    if (at + 4 <= Readable()) {
        const uint8_t* p = Span(at, 4);
        return p ? LoadU32BE(p) : 0u;
    }
    return (ByteAt(at) << 24) | (ByteAt(at + 1) << 16) | (ByteAt(at + 2) << 8) | ByteAt(at + 3);
}

const uint8_t* mmBuffer::Span(uint64_t at, uint64_t bytes) {
    if (!ok || at + bytes > Readable()) return nullptr;
    if (at >= storeFrom) return store + (at - storeFrom);
    return ReadBack() ? store + at : nullptr;
}

uint8_t* mmBuffer::Contiguous() { return ReadBack() ? store : nullptr; }

void mmBuffer::GetU32Run(uint32_t* out, uint32_t count) {
    const uint8_t* run = Span(position, uint64_t{count} * 4);
    if (!run) {
        for (uint32_t i = 0; i < count; ++i) out[i] = GetU32BE();
        return;
    }
    DecodeU32BE(out, run, count);
    position += count * 4;
}

bool mmBuffer::PutU32BE(uint32_t value) {
    if (static_cast<uint64_t>(length) < static_cast<uint64_t>(position) + 4) return false;
    uint8_t* p = position >= storeFrom ? store + (position - storeFrom) : (ReadBack() ? store + position : nullptr);
    if (!p) return false;
    StoreU32BE(p, value);
    position += 4;
    return true;
}

bool mmBuffer::MakeStoreRoom(uint64_t end) {
    if (length < storeFrom) return ReadBack();
    const uint64_t need = end - storeFrom;
    if (need <= storeCapacity) return true;
    // A streamed table's storage grows as bytes are appended, doubling, never past its capacity.
    uint64_t next = uint64_t{storeCapacity} * 2;
    if (next < need) next = need;
    if (next < kMinStore) next = kMinStore;
    const uint64_t most = static_cast<uint64_t>(capacity) - storeFrom;
    if (next > most) next = most;
    uint8_t* grown = static_cast<uint8_t*>(table_memory::Resize(store, storeCapacity, static_cast<size_t>(next)));
    if (!grown) return false;
    store = grown;
    storeCapacity = static_cast<uint32_t>(next);
    return true;
}

bool mmBuffer::MakeRoom(uint32_t n) {
    if (HasRoom(n)) return true;
    if (!ok || !store) return false;
    if (length > static_cast<uint32_t>(capacity)) return false;  // no room can follow a length the storage never held
    if (static_cast<uint32_t>(capacity) - length >= n) return MakeStoreRoom(uint64_t{length} + n);
    // Grow by one half; at least enough for the append, and a fresh minimum if storage is missing.
    int64_t next = static_cast<int64_t>(capacity) * 3 / 2;
    int64_t need = static_cast<int64_t>(length) + n;
    if (next < need) next = need;
    if (next < kMinCapacity) next = kMinCapacity;
    if (next > kMaxCapacity) return false;
    const size_t more = static_cast<size_t>(next - capacity);
    if (!ParseBudget::Take(more)) return false;
    if (storeFrom == 0 && storeCapacity == static_cast<uint32_t>(capacity)) {
        // The storage may grow where it stands (a block kept from an earlier parse may have the
        // room already; a large one is remapped, not copied), so the bytes already written are
        // neither copied nor touched again. On failure the old storage stays as it was.
        uint8_t* grown = static_cast<uint8_t*>(
            table_memory::Resize(store, static_cast<size_t>(capacity), static_cast<size_t>(next)));
        if (!grown) {
            ParseBudget::Give(more);
            return false;
        }
        store = grown;
        storeCapacity = static_cast<uint32_t>(next);
        capacity = static_cast<int32_t>(next);
        return true;
    }
    // A streamed table: the budget grows as a held one's would, its storage only as it is written.
    const int32_t before = capacity;
    capacity = static_cast<int32_t>(next);
    if (MakeStoreRoom(uint64_t{length} + n)) return true;
    capacity = before;
    ParseBudget::Give(more);
    return false;
}

bool mmBuffer::GrowAndAppendU32BE(uint32_t value) {
    if (!MakeRoom(4)) return false;
    StoreU32BE(store + (length - storeFrom), value);
    length += 4;
    return true;
}

bool mmBuffer::AppendU64BE(uint64_t value) {
    if (!MakeRoom(8)) return false;
    if (!AppendU32BE(static_cast<uint32_t>(value >> 32))) return false;
    return AppendU32BE(static_cast<uint32_t>(value));
}

uint8_t* mmBuffer::Extend(uint32_t bytes) {
    if (!MakeRoom(bytes)) return nullptr;
    uint8_t* out = store + (length - storeFrom);
    length += bytes;
    return out;
}

bool mmBuffer::AppendU32BEs(const uint32_t* values, uint32_t value, uint32_t count) {
    if (count == 0) return true;
    if (count > (UINT32_MAX >> 2) || !MakeRoom(count * 4)) return false;
    uint8_t* out = store + (length - storeFrom);
    if (values) {
        // Swapping a word's bytes is its own inverse: the values' bytes decoded as big-endian words
        // are the words the table holds, written through a small block of whole words.
        constexpr uint32_t kBlock = 256;
        uint32_t words[kBlock];
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = count - done < kBlock ? count - done : kBlock;
            DecodeU32BE(words, reinterpret_cast<const uint8_t*>(values + done), n);
            memcpy(out + size_t{done} * 4, words, size_t{n} * 4);
            done += n;
        }
    } else {
        uint8_t word[4];
        StoreU32BE(word, value);
        for (uint32_t i = 0; i < count; ++i) memcpy(out + size_t{i} * 4, word, 4);
    }
    length += count * 4;
    return true;
}
