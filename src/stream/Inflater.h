#pragma once
// One zlib stream inflated from a reader into memory that grows as output comes, for the
// compressed movie box: the parser's and the protection report's.
#include <zlib.h>
#include <cstdint>
#include "mmStreamReader.h"

// Deflate cannot expand better than about 1032:1 (a 258-byte match in two bits), so a stream of
// n bytes never inflates to more than kMaxInflateRatio * n bytes.
constexpr int64_t kMaxInflateRatio = 1032;
// The most one inflated movie box may hold. A movie box is mostly sample tables of a few bytes
// per sample: 64 MiB holds the tables of some eight million samples, a day of 60 fps video with
// its sound, where real compressed movies are kilobytes. The cap keeps a small file that inflates
// to gigabytes (and the tables parsed from what it inflates to) far below 512 MiB.
constexpr int64_t kMaxInflatedSize = int64_t{64} << 20;

// The most bytes inflating `packedLength` bytes that claim `declaredSize` may produce: the
// declared size, but never more than the stream could inflate to nor than the cap.
int64_t InflatedSizeLimit(uint32_t declaredSize, int64_t packedLength);

enum class InflateOutcome {
    kEnded,        // the stream ended within the input and within the limit
    kOutOfMemory,  // no room for the buffers; nothing was inflated
    kFailed,       // a corrupt or cut stream, or one that inflates past its limit
};

// The outcome is that of a one-shot inflate into a buffer of `limit` bytes. Whatever the
// outcome, the bytes produced before it stay and can be taken. Memory is taken without throwing.
class Inflater {
public:
    explicit Inflater(int64_t limit) : limit(limit) {}
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates the next `packedLength` bytes of the reader, as far as the stream holds them.
    InflateOutcome Run(mmStreamReader* reader, int64_t packedLength);

    int64_t Produced() const { return produced; }
    // Hands the inflated bytes over (to be released with std::free), trimmed to what was
    // produced; null when nothing was.
    uint8_t* Take(int64_t& length);

private:
    bool Grow();
    InflateOutcome OutOfMemory();

    const int64_t limit;
    z_stream zs{};
    bool started = false;
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    int64_t capacity = 0;
    int64_t produced = 0;
    uint8_t spare = 0;  // an output target when nothing may be produced
};
