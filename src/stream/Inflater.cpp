#include "Inflater.h"
#include <cstdlib>
#include "ParseBudget.h"
#include "RemainingBytes.h"

namespace {
// Compressed bytes are read and inflated a window at a time, so they are never held whole.
constexpr int64_t kInputWindow = 64 * 1024;
constexpr int64_t kFirstOutput = 256 * 1024;
}  // namespace

int64_t InflatedSizeLimit(uint32_t declaredSize, int64_t packedLength) {
    int64_t limit = declaredSize;
    if (packedLength < 0) return 0;
    if (packedLength <= kMaxInflatedSize / kMaxInflateRatio && limit > packedLength * kMaxInflateRatio) {
        limit = packedLength * kMaxInflateRatio;
    }
    return limit > kMaxInflatedSize ? kMaxInflatedSize : limit;
}

Inflater::~Inflater() {
    if (started) inflateEnd(&zs);
    std::free(input);
    std::free(output);
}

// The system refused the inflater memory: noted in the parse's budget as any such refusal is.
InflateOutcome Inflater::OutOfMemory() {
    ParseBudget::NoteAllocationFailed();
    return InflateOutcome::kOutOfMemory;
}

InflateOutcome Inflater::Run(mmStreamReader* reader, int64_t packedLength) {
    input = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kInputWindow)));
    if (!input || inflateInit(&zs) != Z_OK) return OutOfMemory();
    started = true;
    int64_t left = packedLength;
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            // What the stream does not hold is not there to inflate: a complete zlib stream
            // within the file's bytes still inflates when its box claims more.
            int64_t n = left < kInputWindow ? left : kInputWindow;
            const int64_t held = RemainingBytes(reader);
            if (n > held) n = held;
            if (n > 0) {
                const int32_t got = reader->ReadBytes(input, static_cast<int32_t>(n));
                left -= n;
                zs.next_in = input;
                zs.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
            } else {
                left = 0;
            }
        }
        if (produced == capacity && capacity < limit && !Grow()) return OutOfMemory();
        zs.next_out = output ? output + produced : &spare;
        zs.avail_out = static_cast<uInt>(capacity - produced);
        const int status = inflate(&zs, Z_NO_FLUSH);
        produced = capacity - zs.avail_out;
        if (status == Z_STREAM_END) return InflateOutcome::kEnded;
        if (status == Z_OK) continue;
        if (status != Z_BUF_ERROR) return InflateOutcome::kFailed;
        // No progress: it needs input that is not there, or room beyond the limit.
        if (zs.avail_in == 0 && left == 0) return InflateOutcome::kFailed;
        if (zs.avail_out == 0 && capacity >= limit) return InflateOutcome::kFailed;
    }
}

uint8_t* Inflater::Take(int64_t& length) {
    length = produced;
    uint8_t* bytes = output;
    if (bytes && produced > 0 && produced < capacity) {
        void* trimmed = std::realloc(bytes, static_cast<size_t>(produced));
        if (trimmed) bytes = static_cast<uint8_t*>(trimmed);
    }
    output = nullptr;
    capacity = produced = 0;
    return bytes;
}

bool Inflater::Grow() {
    int64_t next = capacity == 0 ? kFirstOutput : capacity * 2;
    if (next > limit) next = limit;
    void* grown = std::realloc(output, static_cast<size_t>(next));
    if (!grown) return false;
    output = static_cast<uint8_t*>(grown);
    capacity = next;
    return true;
}
