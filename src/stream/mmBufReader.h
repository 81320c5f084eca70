#pragma once
#include <cstdint>
#include "mmStreamReader.h"

// A stream over a block of memory it owns (an inflated movie box). Reads outside the block
// deliver zero bytes and never touch memory outside it.
class mmBufReader : public mmStreamReader {
public:
    // Copies `length` bytes. When the copy cannot be allocated the reader is empty (Ok() is false).
    mmBufReader(const void* bytes, int32_t length);
    // Takes over `length` bytes allocated with std::malloc, without copying them; the reader
    // frees them. An inflated movie is thus held once, not twice.
    struct TakeOver {};
    mmBufReader(uint8_t* bytes, int32_t length, TakeOver);
    ~mmBufReader() override;
    mmBufReader(const mmBufReader&) = delete;
    mmBufReader& operator=(const mmBufReader&) = delete;

    bool Ok() const { return data != nullptr || size == 0; }

    uint32_t ReadU8() override;
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Tell() override;
    int64_t Seek(int64_t offset) override;
    int64_t GetSize() override;
    int64_t Skip(int64_t offset) override;
    int32_t IsEOF() override;

private:
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
};
