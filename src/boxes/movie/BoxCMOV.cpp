#include "BoxCMOV.h"
#include <zlib.h>
#include <cstdlib>
#include "ParseBudget.h"
#include "RemainingBytes.h"
#include "mmBufReader.h"

namespace {
enum Reason {
    kInflated = 0,
    kNotDcom = 1,
    kNotZlib = 2,
    kNotCmvd = 3,
    kDoesNotGrow = 4,
    kDcomTooShort = 5,  // would skip almost 4 GiB forward
    kCmvdTooShort = 6,  // would ask for almost 4 GiB of compressed bytes
    kOutOfMemory = 9,
    kInflateFailed = 10,  // a corrupt or cut stream, or one that inflates past its limit
};

// Compressed bytes are read and inflated a window at a time, so they are never held whole.
constexpr int64_t kInputWindow = 64 * 1024;
constexpr int64_t kFirstOutput = 256 * 1024;

// One zlib stream inflated into a buffer that grows as output comes, up to `limit` bytes. The
// outcome is that of a one-shot inflate into a buffer of `limit` bytes: success exactly when the
// stream ends within the input and within the limit.
class Inflater {
public:
    explicit Inflater(int64_t limit) : limit(limit) {}
    ~Inflater() {
        if (started) inflateEnd(&zs);
        std::free(input);
        std::free(output);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates the next `packedLength` bytes of the reader, as far as the stream holds them.
    int Run(mmStreamReader* reader, int64_t packedLength) {
        input = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kInputWindow)));
        if (!input || inflateInit(&zs) != Z_OK) return kOutOfMemory;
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
            if (produced == capacity && capacity < limit && !Grow()) return kOutOfMemory;
            zs.next_out = output ? output + produced : &spare;
            zs.avail_out = static_cast<uInt>(capacity - produced);
            const int status = inflate(&zs, Z_NO_FLUSH);
            produced = capacity - zs.avail_out;
            if (status == Z_STREAM_END) return kInflated;
            if (status == Z_OK) continue;
            if (status != Z_BUF_ERROR) return kInflateFailed;
            // No progress: it needs input that is not there, or room beyond the limit.
            if (zs.avail_in == 0 && left == 0) return kInflateFailed;
            if (zs.avail_out == 0 && capacity >= limit) return kInflateFailed;
        }
    }

    int64_t Produced() const { return produced; }

    // Hands the inflated bytes over, trimmed to what was produced.
    uint8_t* Take(int64_t& length) {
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

private:
    bool Grow() {
        int64_t next = capacity == 0 ? kFirstOutput : capacity * 2;
        if (next > limit) next = limit;
        void* grown = std::realloc(output, static_cast<size_t>(next));
        if (!grown) return false;
        output = static_cast<uint8_t*>(grown);
        capacity = next;
        return true;
    }

    const int64_t limit;
    z_stream zs{};
    bool started = false;
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    int64_t capacity = 0;
    int64_t produced = 0;
    uint8_t spare = 0;  // an output target when nothing may be produced
};
}  // namespace

BoxCMOV::~BoxCMOV() { delete movieReader; }

int64_t BoxCMOV::InflateLimit(uint32_t declaredSize, int64_t packedLength) {
    int64_t limit = declaredSize;
    if (packedLength < 0) return 0;
    if (packedLength <= kMaxInflatedSize / kMaxInflateRatio && limit > packedLength * kMaxInflateRatio) {
        limit = packedLength * kMaxInflateRatio;
    }
    return limit > kMaxInflatedSize ? kMaxInflatedSize : limit;
}

// Compressed movie: dcom names the method (only zlib is known), cmvd holds the declared inflated
// size and the zlib stream of a whole movie box. On success movieReader holds the inflated bytes.
int BoxCMOV::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    delete movieReader;
    movieReader = nullptr;
    int64_t consumed = 0;
    const int reason = ReadAndInflate(reader, payloadSize, consumed);
    reader->Skip(payloadSize - consumed);
    return reason == kInflated ? 1 : 0;
}

int BoxCMOV::ReadAndInflate(mmStreamReader* reader, int64_t payloadSize, int64_t& consumed) {
    const uint32_t dcomSize = reader->ReadU32BE();
    const FourCC dcomType = reader->ReadU32LE();
    consumed = 8;
    if (dcomType != fourcc::dcom) return kNotDcom;
    const FourCC method = reader->ReadU32LE();
    consumed = 12;
    if (method != fourcc::zlib) return kNotZlib;
    if (dcomSize < 12) return kDcomTooShort;
    reader->Skip(static_cast<int64_t>(dcomSize) - 12);
    consumed = dcomSize;

    int64_t cmvdSize = reader->ReadU32BE();
    if (cmvdSize == 0) cmvdSize = payloadSize - consumed;
    const FourCC cmvdType = reader->ReadU32LE();
    consumed += 8;
    if (cmvdType != fourcc::cmvd) return kNotCmvd;
    if (cmvdSize < 12) return kCmvdTooShort;
    const uint32_t declaredSize = reader->ReadU32BE();
    consumed += 4;
    if (static_cast<uint64_t>(declaredSize) <= static_cast<uint64_t>(cmvdSize)) return kDoesNotGrow;

    const int64_t packedLength = cmvdSize - 12;
    const int64_t start = reader->Tell();
    // The parse's allowance bounds what all its compressed movies inflate to together.
    int64_t limit = InflateLimit(declaredSize, packedLength);
    const int64_t allowance = ParseBudget::InflateAllowance();
    if (limit > allowance) limit = allowance;
    Inflater inflater(limit);
    const int reason = inflater.Run(reader, packedLength);
    ParseBudget::SpendInflated(inflater.Produced());
    // Whatever the stream held, the compressed bytes count whole; the caller's skip ends the box.
    reader->Seek(start);
    reader->Skip(packedLength);
    consumed += packedLength;
    if (reason != kInflated) return reason;

    int64_t length = 0;
    uint8_t* inflated = inflater.Take(length);
    movieReader = new (std::nothrow) mmBufReader(inflated, static_cast<int32_t>(length), mmBufReader::TakeOver{});
    if (!movieReader) {
        std::free(inflated);
        return kOutOfMemory;
    }
    if (!movieReader->Ok()) {
        delete movieReader;
        movieReader = nullptr;
        return kOutOfMemory;
    }
    return kInflated;
}
