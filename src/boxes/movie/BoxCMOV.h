#pragma once
#include "BoxBase.h"

class mmBufReader;

// Compressed movie: a zlib stream of a complete movie box, offered inflated as a memory reader.
class BoxCMOV : public BoxBase {
public:
    // Deflate cannot expand better than about 1032:1 (a 258-byte match in two bits), so a
    // stream of n bytes never inflates to more than kMaxInflateRatio * n bytes.
    static constexpr int64_t kMaxInflateRatio = 1032;
    // The memory reader holds at most this many bytes (its positions are 32-bit).
    static constexpr int64_t kMaxInflatedSize = 0x7fffffff;

    BoxCMOV() = default;
    ~BoxCMOV() override;

    int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) override;

    // The destination length for inflating `packedLength` bytes that claim `declaredSize`: the
    // declared size, but never more than the stream could inflate to nor than a memory reader
    // can hold. A real stream never inflates past it, so it only trims what a file merely claims.
    static int64_t InflateLimit(uint32_t declaredSize, int64_t packedLength);

    mmBufReader* movieReader = nullptr;  // owned; set after a successful parse

private:
    // Reads dcom and cmvd and inflates; returns the reason (0 = inflated) and counts what it read.
    int ReadAndInflate(mmStreamReader* reader, int64_t payloadSize, int64_t& consumed);
};
