#pragma once
#include <cstdint>
#include <new>
#include "ChildLoop.h"
#include "FailureTrace.h"
#include "FourCC.h"
#include "ParseBudget.h"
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

// A time or duration field of the movie, track and media headers: 64 bits in version 1 only,
// 32 bits in every other version.
[[nodiscard]] inline uint64_t ReadVersionedField(mmStreamReader* reader, uint32_t version) {
    return version == 1 ? reader->ReadU64BE() : reader->ReadU32BE();
}

// Allocates a box parser; null when memory runs out (the caller then fails its box).
template <typename T, typename... Args>
[[nodiscard]] T* NewBox(Args... args) {
    T* box = new (std::nothrow) T(args...);
    if (!box) ParseBudget::NoteAllocationFailed();
    return box;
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
