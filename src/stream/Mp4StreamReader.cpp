#include "Mp4StreamReader.h"
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include "ByteOrder.h"

Mp4StreamReader::~Mp4StreamReader() { Close(); }

void Mp4StreamReader::Close() {
    source = nullptr;
    readFailed = false;
    fileSource.Close();
    ResetBuffers();
    size = position = announcedStart = announcedEnd = 0;
    secondPass = false;
}

bool Mp4StreamReader::Open(const char16_t* path) {
    Close();
    if (!fileSource.Open(path)) return false;
    source = &fileSource;
    size = fileSource.Size();
    if (size < 0) size = 0;
    return true;
}

bool Mp4StreamReader::OpenNative(const char* path, const OpenOptions& options) {
    Close();
    if (!fileSource.OpenNative(path, options)) return false;
    source = &fileSource;
    size = fileSource.Size();
    if (size < 0) size = 0;
    return true;
}

bool Mp4StreamReader::Attach(ByteSource* from) {
    Close();
    if (!from) {
        errno = EINVAL;
        return false;
    }
    const int64_t known = from->Size();
    if (known < 0) return false;
    source = from;
    size = known;
    return true;
}

int64_t Mp4StreamReader::Fetch(void* destination, int64_t count, int64_t offset) {
    const int64_t got = source->ReadAt(destination, count, offset);
    // A source that claims more than it was asked for has broken its word, and what it wrote
    // cannot be told from what it did not.
    if (got < 0 || got > count) {
        readFailed = true;
        return 0;
    }
    return got;
}

void Mp4StreamReader::WillRead(int64_t count) {
    if (count <= 0 || !source || position < 0 || position >= size) return;
    announcedStart = position;
    announcedEnd = count > size - position ? size : position + count;
    // A box that fits one fetch is held whole while it is parsed, so that going back into it (the
    // fragment merge reads its runs' records again) costs no further read. What the buffer holds
    // of it already is kept, and only the rest is fetched.
    int64_t length = announcedEnd - position;
    if (length > kLargeRead || Buffered(length)) return;
    // The header of the box after it comes along in the same fetch: the walk reads it next, and
    // after a fragment that is the header of its media data, which is then passed over unread.
    length += size - announcedEnd < kNextHeader ? size - announcedEnd : kNextHeader;
    const uint8_t* held = Buffered(1);
    // The few bytes the buffer holds before the box (the file type box before a movie box at the
    // front) stay with it, so that a second pass over the file finds them too.
    int64_t from = position;
    if (held && position - bufferStart <= kSmallRead) {
        from = bufferStart;
        held = buffer;
        length += position - bufferStart;
    }
    const int64_t kept = held ? bufferLength - (held - buffer) : 0;
    if (length > bufferCapacity) {
        if (!Grow(length, held, kept)) return;
    } else if (kept > 0) {
        std::memmove(buffer, held, static_cast<size_t>(kept));
    }
    const int64_t got = Fetch(buffer + kept, length - kept, from + kept);
    bufferStart = from;
    bufferLength = kept + got;
}

bool Mp4StreamReader::Inline(const uint8_t* p) const {
    if (p == small) return true;
    for (int i = 0; i < kSpares; ++i) {
        if (p == spareSmall[i]) return true;
    }
    return false;
}

void Mp4StreamReader::ResetBuffers() {
    if (!Inline(buffer)) delete[] buffer;
    buffer = small;
    bufferCapacity = kSmallRead;
    bufferStart = bufferLength = 0;
    for (int i = 0; i < kSpares; ++i) {
        if (!Inline(spares[i].data)) delete[] spares[i].data;
        spares[i] = Spare{spareSmall[i], 0, 0, kSmallRead, 0};
    }
    clock = 0;
}

bool Mp4StreamReader::Grow(int64_t capacity, const uint8_t* keep, int64_t kept) {
    uint8_t* grown = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
    if (!grown) return false;
    if (kept > 0) std::memcpy(grown, keep, static_cast<size_t>(kept));
    if (!Inline(buffer)) delete[] buffer;
    buffer = grown;
    bufferCapacity = capacity;
    bufferLength = 0;
    return true;
}

void Mp4StreamReader::SwapWith(int i) {
    Spare& s = spares[i];
    std::swap(buffer, s.data);
    std::swap(bufferStart, s.start);
    std::swap(bufferLength, s.length);
    std::swap(bufferCapacity, s.capacity);
    s.usedAt = ++clock;
}

bool Mp4StreamReader::Refill(int64_t need) {
    if (!source || position < 0 || position >= size) return false;
    // A piece fetched before may hold the bytes already: a second pass over the file (the
    // protection report after the walk) reads what the walk fetched without fetching it again.
    const int64_t wanted = need < size - position ? need : size - position;
    int oldest = 0;
    for (int i = 0; i < kSpares; ++i) {
        const Spare& s = spares[i];
        const int64_t at = position - s.start;
        if (at >= 0 && at < s.length && s.length - at >= wanted) {
            SwapWith(i);
            return true;
        }
        if (s.usedAt < spares[oldest].usedAt) oldest = i;
    }
    // The bytes of this buffer stay among the spares, and the fetch goes to the storage of the
    // piece used longest ago.
    SwapWith(oldest);
    int64_t want = kSmallRead;
    if (InAnnounced() && announcedEnd - position > want) {
        want = announcedEnd - position < kLargeRead ? announcedEnd - position : kLargeRead;
    }
    if (size - position <= kTailRead && !secondPass) want = size - position;
    if (want < need) want = need;
    if (want > size - position) want = size - position;
    // Without room for more, a smaller refill still serves: only `need` bytes must fit.
    if (want > bufferCapacity && !Grow(want, nullptr, 0) && need > bufferCapacity) return false;
    if (want > bufferCapacity) want = bufferCapacity;
    bufferLength = Fetch(buffer, want, position);
    bufferStart = position;
    return bufferLength > 0;
}

// Past the end of the file a read still moves the position by what it was asked for, as if zero
// bytes stood there. Otherwise a parser's byte count and the position drift apart: a child
// header read across the end, then skipped back by its size, would be read again from the same
// place, and a container would walk the same bytes millions of times.
uint32_t Mp4StreamReader::ReadU8() {
    const uint8_t* p = Buffered(1);
    if (!p) {
        if (!source) return 0;
        if (!Refill(1) || !(p = Buffered(1))) {
            if (position < INT64_MAX) position += 1;
            return 0;
        }
    }
    position += 1;
    return *p;
}

// The composed reads of the base class give the same values; these take them from the buffer
// at once when all their bytes are there.
uint32_t Mp4StreamReader::ReadU16BE() {
    if (const uint8_t* p = Buffered(2)) {
        position += 2;
        return LoadU16BE(p);
    }
    return mmStreamReader::ReadU16BE();
}

uint32_t Mp4StreamReader::ReadU16LE() {
    if (const uint8_t* p = Buffered(2)) {
        position += 2;
        return LoadU16LE(p);
    }
    return mmStreamReader::ReadU16LE();
}

uint32_t Mp4StreamReader::ReadU24BE() {
    if (const uint8_t* p = Buffered(3)) {
        position += 3;
        return LoadU24BE(p);
    }
    return mmStreamReader::ReadU24BE();
}

uint32_t Mp4StreamReader::ReadU32BE() {
    const uint8_t* p = Buffered(4);
    // Across the end of the buffer: fetch from here on, unless the file ends within the word.
    if (!p && position >= 0 && position < size && Refill(4)) p = Buffered(4);
    if (p) {
        position += 4;
        return LoadU32BE(p);
    }
    return mmStreamReader::ReadU32BE();
}

uint32_t Mp4StreamReader::ReadU32LE() {
    const uint8_t* p = Buffered(4);
    // Across the end of the buffer: fetch from here on, unless the file ends within the word.
    if (!p && position >= 0 && position < size && Refill(4)) p = Buffered(4);
    if (p) {
        position += 4;
        return LoadU32LE(p);
    }
    return mmStreamReader::ReadU32LE();
}

uint64_t Mp4StreamReader::ReadU64BE() {
    if (const uint8_t* p = Buffered(8)) {
        position += 8;
        return LoadU64BE(p);
    }
    return mmStreamReader::ReadU64BE();
}

int32_t Mp4StreamReader::ReadBytes(void* destination, int32_t count) {
    if (!source || !destination || count <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const int64_t start = position;
    int64_t done = 0;
    while (done < count && position < size) {
        int64_t left = count - done;
        if (left > size - position) left = size - position;
        if (const uint8_t* p = Buffered(1)) {
            const int64_t held = bufferLength - (position - bufferStart);
            const int64_t n = left < held ? left : held;
            std::memcpy(out + done, p, static_cast<size_t>(n));
            done += n;
            position += n;
            continue;
        }
        // A table, or the rest of one, goes to its destination in one read, unless the buffer is
        // about to fetch it along with what follows it anyway.
        // So does a piece the buffer cannot be grown for.
        const int64_t direct = InAnnounced() ? kLargeRead : kSmallRead;
        if (left >= direct || !Refill(left)) {
            done += Fetch(out + done, left, position);
            break;
        }
    }
    // The position moves by the count asked for, past the end as well.
    position = start <= INT64_MAX - count ? start + count : start + done;
    return static_cast<int32_t>(done);
}

const uint8_t* Mp4StreamReader::Peek(int64_t count, int64_t* available) {
    *available = 0;
    if (!source || count <= 0 || position < 0 || position >= size) return nullptr;
    const uint8_t* p = Buffered(1);
    // A refill fetches what an ordinary read of the place would (a large piece inside a movie
    // box), so that passing a table through the buffer costs the reads a copy of it would.
    if (!p) {
        const int64_t need = count < kLargeRead ? count : kLargeRead;
        if (!Refill(need < size - position ? need : size - position) || !(p = Buffered(1))) return nullptr;
    }
    const int64_t held = bufferLength - (position - bufferStart);
    *available = count < held ? count : held;
    return p;
}

int64_t Mp4StreamReader::ReadAgainAt(void* destination, int64_t count, int64_t offset) {
    if (!source || !destination || count < 0 || offset < 0) return -1;
    int64_t done = 0;
    while (done < count) {
        const int64_t got = Fetch(static_cast<uint8_t*>(destination) + done, count - done, offset + done);
        if (got <= 0) break;
        done += got;
    }
    return done;
}

int64_t Mp4StreamReader::Seek(int64_t offset) {
    if (!source || offset < 0) return -1;
    // Going back before the announced box begins a second pass over the file (the protection
    // report), which reads box headers here and there and the few boxes it needs: its refills stay
    // small instead of fetching large pieces of tables it passes over.
    if (offset < announcedStart) {
        announcedStart = announcedEnd = 0;
        secondPass = true;
    }
    position = offset;
    return 0;
}

int64_t Mp4StreamReader::Skip(int64_t offset) {
    if (!source) return -1;
    if (offset > 0 ? position > INT64_MAX - offset : position + offset < 0) return -1;
    position += offset;
    return 0;
}
