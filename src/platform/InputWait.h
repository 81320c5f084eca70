#pragma once
// Reading a stream that may hand over its bytes slowly (a pipe from a running `find`), without
// missing a request to stop.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "FileIO.h"

// Reads up to `size` bytes from the open file or pipe `file`, as soon as some are there. When none
// are ready, `beforeWait(user)` (if any) is called once before the wait, and the wait looks at
// `stop` every 200 ms. Returns the bytes read, 0 at the end of the stream, or -1: with `error` set
// when the read failed, with `error` 0 when it was stopped.
int64_t ReadWhenReady(NativeFile file, char* buffer, size_t size, const std::atomic<bool>* stop,
                      void (*beforeWait)(void* user), void* user, int& error);
