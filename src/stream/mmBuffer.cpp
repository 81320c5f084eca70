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
}  // namespace

mmBuffer::mmBuffer(int32_t requestedCapacity) {
    int32_t want = requestedCapacity < kMinCapacity ? kMinCapacity : requestedCapacity;
    if (!ParseBudget::Take(static_cast<size_t>(want))) return;
    data = static_cast<uint8_t*>(table_memory::Allocate(static_cast<size_t>(want)));
    if (data) {
        capacity = want;
    } else {
        ParseBudget::Give(static_cast<size_t>(want));
    }
}

mmBuffer::~mmBuffer() {
    table_memory::Release(data, static_cast<size_t>(capacity));
    ParseBudget::Give(static_cast<size_t>(capacity));
}

void mmBuffer::Fill(mmStreamReader* reader, int32_t count) {
    if (!reader || !data || count <= 0) return;
    // Never write beyond the storage, even if a caller asks for more than it allocated.
    uint32_t room = static_cast<uint32_t>(capacity) -
                    (length < static_cast<uint32_t>(capacity) ? length : static_cast<uint32_t>(capacity));
    uint32_t n = static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
    if (n == 0) return;
    int32_t got = reader->ReadBytes(data + length, static_cast<int32_t>(n));
    if (got < 0) got = 0;
    if (static_cast<uint32_t>(got) < n) memset(data + length + got, 0, n - static_cast<uint32_t>(got));
    length += n;
}

uint32_t mmBuffer::ByteAt(uint64_t index) const { return index < Readable() ? data[index] : 0u; }

// A value that runs past the readable bytes: what is missing reads as 0.
uint32_t mmBuffer::GetPartialU32BE(uint64_t at) const {
    return (ByteAt(at) << 24) | (ByteAt(at + 1) << 16) | (ByteAt(at + 2) << 8) | ByteAt(at + 3);
}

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
    data[position] = static_cast<uint8_t>(value >> 24);
    data[position + 1] = static_cast<uint8_t>(value >> 16);
    data[position + 2] = static_cast<uint8_t>(value >> 8);
    data[position + 3] = static_cast<uint8_t>(value);
    position += 4;
    return true;
}

bool mmBuffer::MakeRoom(uint32_t n) {
    if (HasRoom(n)) return true;
    if (length > static_cast<uint32_t>(capacity)) return false;  // no room can follow a length the storage never held
    // Grow by one half; at least enough for the append, and a fresh minimum if storage is missing.
    int64_t next = static_cast<int64_t>(capacity) * 3 / 2;
    int64_t need = static_cast<int64_t>(length) + n;
    if (next < need) next = need;
    if (next < kMinCapacity) next = kMinCapacity;
    if (next > kMaxCapacity) return false;
    // The storage may grow where it stands (a block kept from an earlier parse may have the room
    // already; a large one is remapped, not copied), so the bytes already written are neither
    // copied nor touched again. On failure the old storage stays as it was.
    const size_t more = static_cast<size_t>(next - capacity);
    if (!ParseBudget::Take(more)) return false;
    uint8_t* grown =
        static_cast<uint8_t*>(table_memory::Resize(data, static_cast<size_t>(capacity), static_cast<size_t>(next)));
    if (!grown) {
        ParseBudget::Give(more);
        return false;
    }
    data = grown;
    capacity = static_cast<int32_t>(next);
    return true;
}

bool mmBuffer::GrowAndAppendU32BE(uint32_t value) {
    if (!MakeRoom(4)) return false;
    StoreU32BE(data + length, value);
    length += 4;
    return true;
}

bool mmBuffer::AppendU64BE(uint64_t value) {
    if (!MakeRoom(8)) return false;
    if (!AppendU32BE(static_cast<uint32_t>(value >> 32))) return false;
    return AppendU32BE(static_cast<uint32_t>(value));
}

bool mmBuffer::AppendU32BEs(const uint32_t* values, uint32_t value, uint32_t count) {
    if (count == 0) return true;
    if (count > (UINT32_MAX >> 2) || !MakeRoom(count * 4)) return false;
    uint8_t* out = data + length;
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
