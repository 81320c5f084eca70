#pragma once
// The loop over the children of a box, the one the parser's containers and the protection
// report's walk both run; each names the rules by which its loop differs from the plain one.
#include <cstdint>
#include "BoxHeader.h"
#include "FailureTrace.h"
#include "mmStreamReader.h"

// The reason a container keeps when one of its children failed; it never leaves the container.
constexpr int kChildFailed = 10;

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
    // A header that does not fit in what is left of the payload ends the loop, as if absent.
    bool headerWithinPayload = false;
    // A 64-bit size of 2^63 and above is a child that runs past the payload (its size reads as
    // the largest there is), not a failure.
    bool oversizedRunsPast = false;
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
        BoxHeader child = ReadBoxHeader(reader, payloadSize - consumed, rules.header);
        if (rules.headerWithinPayload && child.headerLength > payloadSize - consumed) break;
        consumed = childloop::AddCount(consumed, child.headerLength);
        const uint32_t index = trace ? siblings.Next(child.type) : 0;
        if (rules.oversizedRunsPast && child.sizeOutOfRange && child.declared >= (uint64_t{1} << 63)) {
            child.size = INT64_MAX;
            child.sizeOutOfRange = false;
        }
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
