#pragma once
#include <cstdint>
#include <new>
#include "BoxHeader.h"
#include "FailureTrace.h"
#include "FourCC.h"
#include "ParseContext.h"
#include "mmStreamReader.h"

// The box tree each container reads, with its loop rules, is drawn in README.md beside this file.

// Base of every box parser. Parse receives the reader at the first payload byte and the payload
// size; on return the reader stands at the end of the payload. Nonzero means success.
// The default parser skips the payload whole.
class BoxBase {
public:
    BoxBase() = default;
    virtual ~BoxBase() = default;
    BoxBase(const BoxBase&) = delete;
    BoxBase& operator=(const BoxBase&) = delete;

    [[nodiscard]] virtual int Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context);
};

// The reason a container keeps when one of its children failed; it never leaves the container.
constexpr int kChildFailed = 10;

// A time or duration field of the movie, track and media headers: 64 bits in version 1 only,
// 32 bits in every other version.
[[nodiscard]] inline uint64_t ReadVersionedField(mmStreamReader* reader, uint32_t version) {
    return version == 1 ? reader->ReadU64BE() : reader->ReadU32BE();
}

// Allocates a box parser; null when memory runs out (the caller then fails its box).
template <typename T, typename... Args>
[[nodiscard]] T* NewBox(Args... args) {
    return new (std::nothrow) T(args...);
}

// ---- The child loop ----------------------------------------------------------------------

// The ways in which one container's loop differs from the plain one. Each container names its
// rules as a constexpr value beside its Parse; the plain loop is ChildLoopRules{}.
struct ChildLoopRules {
    HeaderKind header = HeaderKind::kChild;
    // Another header is read only while the payload has at least this many bytes left.
    int64_t minBytesForHeader = 1;
    // The loop also stops once its count passes the stream's size: a payload cannot hold more,
    // so a runaway size does not keep it reading zeros.
    bool boundByStreamSize = false;
    // A child whose size cannot hold its own 8-byte header ends the loop, its header counted.
    bool stopOnShortHeader = false;
    // Children that ran past the payload leave the reader where they ended: no skip back.
    bool keepOverrunPosition = false;
    // A failing child fails the container at once, the reader where the child stopped.
    bool failWithoutFinalSkip = false;
};

// What the container made of one child.
enum class ChildResult { kFailed = 0, kParsed = 1, kUnknown = 2 };
[[nodiscard]] inline ChildResult ChildResultOf(int parsed) {
    return parsed ? ChildResult::kParsed : ChildResult::kFailed;
}

namespace childloop {
// Counts grow by what headers claim; a claim near the top of the range stops at the top
// instead of overflowing.
inline int64_t AddCount(int64_t count, int64_t add) {
    return add > 0 && count > INT64_MAX - add ? INT64_MAX : count + add;
}

// The 1-based number of each child among its siblings of the same type, kept only while a
// failure trace is recorded. Past kTypes distinct types a child is not numbered (index 0).
class SiblingCounter {
public:
    uint32_t Next(FourCC type) {
        for (int i = 0; i < used; ++i) {
            if (types[i] == type) return ++counts[i];
        }
        if (used == kTypes) return 0;
        types[used] = type;
        counts[used] = 1;
        ++used;
        return 1;
    }

private:
    static constexpr int kTypes = 16;
    // Only the first `used` slots are ever read, so the loop of the export pays for one int.
    FourCC types[kTypes];
    uint32_t counts[kTypes];
    int used = 0;
};
}  // namespace childloop

// The container loop: reads children while the payload has room for a header, hands each to
// `onChild(const BoxHeader&)`, skips the kUnknown ones, stops at the first failure and moves
// the reader to the end of the payload (backwards when children overran it), all as `rules`
// say. `consumed` is the count of payload bytes the container read before its children.
// Returns 0 when every child succeeded, kChildFailed when one failed.
template <typename OnChild>
[[nodiscard]] int RunChildLoop(mmStreamReader* reader, int64_t payloadSize, int64_t consumed,
                               const ChildLoopRules& rules, OnChild&& onChild) {
    FailureTrace* const trace = reader->failureTrace;
    childloop::SiblingCounter siblings;
    const int64_t streamSize = rules.boundByStreamSize ? reader->GetSize() : 0;
    bool failed = false;
    while (payloadSize - consumed >= rules.minBytesForHeader && !(rules.boundByStreamSize && consumed > streamSize)) {
        const BoxHeader child = ReadBoxHeader(reader, payloadSize - consumed, rules.header);
        consumed = childloop::AddCount(consumed, child.headerLength);
        const uint32_t index = trace ? siblings.Next(child.type) : 0;
        if (child.sizeOutOfRange) {
            if (trace) trace->Fail("64-bit size out of range");
            failed = true;
        } else {
            if (rules.stopOnShortHeader && child.size < 8) break;
            const ChildResult result = onChild(child);
            if (result == ChildResult::kUnknown) reader->Skip(child.PayloadSize());
            consumed = childloop::AddCount(consumed, child.PayloadSize());
            failed = result == ChildResult::kFailed;
        }
        if (failed) {
            if (trace) trace->Enter(child.type, index);
            break;
        }
    }
    if (failed && rules.failWithoutFinalSkip) return kChildFailed;
    const bool overran = consumed > payloadSize;
    if (consumed != payloadSize && !(overran && rules.keepOverrunPosition)) reader->Skip(payloadSize - consumed);
    return failed ? kChildFailed : 0;
}

// Notes why a container failed its own checks (a required child missing), for the trace.
inline void NoteFailure(mmStreamReader* reader, const char* why) {
    if (reader->failureTrace) reader->failureTrace->Fail(why);
}

// ---- Parsing one child -------------------------------------------------------------------

// A fresh parser takes the place of the one held for the child's kind. Without memory the
// child fails.
template <typename T, typename... Args>
[[nodiscard]] ChildResult ParseReplacing(T*& held, mmStreamReader* reader, const BoxHeader& child,
                                         ParseContext* context, Args... args) {
    delete held;
    held = NewBox<T>(args...);
    return ChildResultOf(held ? held->Parse(reader, child.PayloadSize(), context) : 0);
}

// The parser held for the child's kind parses it again; the first child of the kind creates it.
template <typename T>
[[nodiscard]] ChildResult ParseReusing(T*& held, mmStreamReader* reader, const BoxHeader& child,
                                       ParseContext* context) {
    if (!held) held = NewBox<T>();
    return ChildResultOf(held ? held->Parse(reader, child.PayloadSize(), context) : 0);
}

// Every child of the kind is kept, in file order. A child that fails, or that the list cannot
// take, is released and fails.
template <typename T, typename List, typename... Args>
[[nodiscard]] ChildResult ParseAppending(List& list, mmStreamReader* reader, const BoxHeader& child,
                                         ParseContext* context, Args... args) {
    T* box = NewBox<T>(args...);
    if (!box) return ChildResult::kFailed;
    if (!box->Parse(reader, child.PayloadSize(), context) || !list.Append(box)) {
        delete box;
        return ChildResult::kFailed;
    }
    return ChildResult::kParsed;
}

// A child of a sample entry whose result the entry does not use: a fresh parser replaces the
// held one; without memory the child is skipped.
template <typename T>
void ParseOrSkip(T*& held, mmStreamReader* reader, const BoxHeader& child, ParseContext* context) {
    delete held;
    held = NewBox<T>();
    if (!held) {
        reader->Skip(child.PayloadSize());
        return;
    }
    // A configuration box that does not parse leaves the entry as it is: the entry still holds.
    (void)held->Parse(reader, child.PayloadSize(), context);
}
