#pragma once
#include <cstddef>
#include <cstdint>

// Storage for sample tables and track lists. Large blocks (kKeptFrom bytes and more) that a parse
// gives back are kept for the next parses on the same thread instead of being returned to the
// system: a fresh large block is mapped anew by the C library on every call and each of its pages
// then costs a page fault, which on files of some ten thousand samples or more weighs more than
// parsing their tables. Small blocks go straight to malloc and free, as do all blocks on Windows.
//
// What is kept stays within bounds: at most kKeptPerThread bytes per thread and kKeptPerProcess
// in all threads, a block that serves no request for kIdleParses parses in a row is given back,
// and everything a thread keeps is given back when the thread ends. A kept block serves a request
// only when it is at most a quarter larger, so a parse never holds much more than it asked for.
// The host's allocator settings are never touched.
namespace table_memory {

constexpr size_t kKeptFrom = size_t{64} << 10;
constexpr size_t kKeptPerThread = size_t{128} << 20;
constexpr size_t kKeptPerProcess = size_t{256} << 20;
constexpr unsigned kIdleParses = 3;

// A block of at least `bytes` bytes (aligned as malloc aligns), or null when none can be had.
void* Allocate(size_t bytes);
// The block of `oldBytes` bytes (as asked for) resized to `newBytes`, its first bytes kept, or
// null with the old block unchanged. A block that has the room already stays where it is.
void* Resize(void* block, size_t oldBytes, size_t newBytes);
// Gives back a block of `bytes` bytes (as asked for); null is ignored.
void Release(void* block, size_t bytes);

// Called as each parse on the thread begins: blocks idle too long are given back.
void BeginParse();

// What the calling thread keeps now, in blocks and bytes (for tests and benchmarks).
size_t KeptBlocks();
size_t KeptBytes();
// Gives back everything the calling thread keeps.
void ReleaseKept();

// For tests of running out of memory: the calling thread's next `allocations` requests (Allocate
// and Resize) are served and every one after them is refused as the system refuses one, until
// this is called again; a negative count lifts the limit (as at the start).
void RefuseAfter(int64_t allocations);

}  // namespace table_memory
