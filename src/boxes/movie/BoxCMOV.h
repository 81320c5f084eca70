#pragma once
#include "BoxBase.h"
#include "Inflater.h"

class mmBufReader;

// Compressed movie: a zlib stream of a complete movie box, offered inflated as a memory reader.
class BoxCMOV : public BoxBase {
public:
    // The inflate's bounds (see Inflater.h).
    static constexpr int64_t kMaxInflateRatio = ::kMaxInflateRatio;
    static constexpr int64_t kMaxInflatedSize = ::kMaxInflatedSize;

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
