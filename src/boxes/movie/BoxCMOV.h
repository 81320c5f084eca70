#pragma once
#include "BoxBase.h"

class mmBufReader;

// Compressed movie: a zlib stream of a complete movie box, offered inflated as a memory reader.
class BoxCMOV : public BoxBase {
public:
    // Deflate cannot expand better than about 1032:1 (a 258-byte match in two bits), so a
    // stream of n bytes never inflates to more than kMaxInflateRatio * n bytes.
    static constexpr int64_t kMaxInflateRatio = 1032;
    // The most an inflated movie box may hold. A movie box is mostly sample tables of a few bytes
    // per sample: 64 MiB holds the tables of some eight million samples, a day of 60 fps video
    // with its sound, where real compressed movies are kilobytes. The cap keeps a small file that
    // inflates to gigabytes (and the tables parsed from what it inflates to) far below 512 MiB.
    static constexpr int64_t kMaxInflatedSize = int64_t{64} << 20;

    BoxCMOV() = default;
    ~BoxCMOV() override;

    [[nodiscard]] int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // The most bytes inflating `packedLength` bytes that claim `declaredSize` may produce: the
    // declared size, but never more than the stream could inflate to nor than the cap. A stream
    // that would produce more fails, as it does when it passes its declared size.
    static int64_t InflateLimit(uint32_t declaredSize, int64_t packedLength);

    mmBufReader* movieReader = nullptr;  // owned; set after a successful parse

private:
    // Reads dcom and cmvd and inflates; returns the reason (0 = inflated) and counts what it read.
    [[nodiscard]] int ReadAndInflate(mmStreamReader* reader, int64_t payloadSize, int64_t& consumed);
};
