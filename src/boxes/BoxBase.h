#pragma once
#include <cstdint>
#include <new>
#include "FourCC.h"
#include "ParseContext.h"
#include "mmStreamReader.h"

// Base of every box parser. Parse receives the reader at the first payload byte and the payload
// size; on return the reader stands at the end of the payload. Nonzero means success.
// The default parser skips the payload whole.
class BoxBase {
public:
    BoxBase() = default;
    virtual ~BoxBase() = default;
    BoxBase(const BoxBase&) = delete;
    BoxBase& operator=(const BoxBase&) = delete;

    virtual int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context);
};

// A time or duration field of the movie, track and media headers: 64 bits in version 1 only,
// 32 bits in every other version.
inline uint64_t ReadVersionedField(mmStreamReader* reader, uint32_t version) {
    return version == 1 ? reader->ReadU64BE() : reader->ReadU32BE();
}

// Allocates a box parser; null when memory runs out (the caller then fails its box).
template <typename T, typename... Args>
T* NewBox(Args... args) {
    return new (std::nothrow) T(args...);
}

// Parses a child with a fresh parser that takes the place of the one held for its kind.
// An allocation failure is a failed child.
template <typename T, typename... Args>
int ParseReplacing(T*& held, mmStreamReader* reader, int64_t payloadSize, ParseContext* context, Args... args) {
    delete held;
    held = NewBox<T>(args...);
    return held ? held->Parse(reader, payloadSize, context) : 0;
}

// Parses a child with the parser held for its kind, created at the first child of that kind.
template <typename T>
int ParseReusing(T*& held, mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!held) held = NewBox<T>();
    return held ? held->Parse(reader, payloadSize, context) : 0;
}

// The header of a child inside a container: a 32-bit size counting the 8-byte header (0 = the
// rest of the container's payload; 1 is not the 64-bit form here) and the type.
struct ChildHeader {
    int64_t size;
    FourCC type;
    int64_t PayloadSize() const { return size - 8; }
};

// Reads one child header; `consumed` is the count of payload bytes before it and grows by 8.
ChildHeader ReadChildHeader(mmStreamReader* reader, int64_t payloadSize, int64_t& consumed);

// Result of one child in RunChildLoop.
enum class ChildResult { kFailed = 0, kParsed = 1, kUnknown = 2 };
inline ChildResult ChildResultOf(int parsed) { return parsed ? ChildResult::kParsed : ChildResult::kFailed; }

// The common container loop: reads children while payload bytes remain, hands each to
// `onChild(type, childPayloadSize)`, skips the unknown ones, stops at the first failure and
// finally moves the reader to the end of the payload (backwards when children overran it).
// Returns 0 when every child succeeded, 10 when one failed.
template <typename OnChild>
int RunChildLoop(mmStreamReader* reader, int64_t payloadSize, int64_t consumed, OnChild&& onChild) {
    int reason = 0;
    while (consumed < payloadSize) {
        ChildHeader child = ReadChildHeader(reader, payloadSize, consumed);
        ChildResult result = onChild(child.type, child.PayloadSize());
        if (result == ChildResult::kUnknown) reader->Skip(child.PayloadSize());
        consumed += child.PayloadSize();
        if (result == ChildResult::kFailed) {
            reason = 10;
            break;
        }
    }
    reader->Skip(payloadSize - consumed);
    return reason;
}
