#pragma once
#include <cstdint>
#include <new>
#include "ParseBudget.h"
#include "RemainingBytes.h"
#include "mmBuffer.h"
#include "mmStreamReader.h"

// The number of table bytes to take from a payload of `want` bytes: never more than the stream
// still holds (so a size field cannot buy memory the file does not back) and never more than a
// buffer can index. 0 for a negative request.
inline int32_t BoundedTableBytes(mmStreamReader* reader, int64_t want) {
    if (want <= 0) return 0;
    const int64_t left = RemainingBytes(reader);
    if (want > left) want = left;
    if (want > INT32_MAX) want = INT32_MAX;
    return static_cast<int32_t>(want);
}

// A fresh, empty table buffer with room for `bytes` bytes; null when either the buffer or its
// storage cannot be allocated.
[[nodiscard]] inline mmBuffer* NewTable(int32_t bytes) {
    mmBuffer* table = new (std::nothrow) mmBuffer(bytes);
    if (!table) ParseBudget::NoteAllocationFailed();
    if (table && !table->Ok()) {
        delete table;
        table = nullptr;
    }
    return table;
}

// The table a parser appends to, created with room for `bytes` bytes at the first append.
// False when there is none and none can be allocated.
[[nodiscard]] inline bool EnsureTable(mmBuffer*& table, int32_t bytes = 1024) {
    if (!table) table = NewTable(bytes);
    return table != nullptr;
}

// A fresh buffer holding the next `bytes` bytes of the stream in file form; null when it cannot
// be allocated.
[[nodiscard]] inline mmBuffer* ReadTable(mmStreamReader* reader, int32_t bytes) {
    mmBuffer* table = NewTable(bytes);
    if (table) table->Fill(reader, bytes);
    return table;
}

// Entries actually taken from a table: the declared count, read as signed (a count of 2^31 or
// more is none), and never more than the whole entries stored. The table keeps every entry byte
// of its payload, counted or not: appends go after all of them, where the file's table ends.
inline int32_t TakeEntries(const mmBuffer* table, uint32_t declared, uint32_t entrySize) {
    int32_t count = static_cast<int32_t>(declared);
    if (count < 0) count = 0;
    uint32_t stored = table->length / entrySize;
    if (static_cast<uint32_t>(count) > stored) count = static_cast<int32_t>(stored);
    return count;
}

// The common layout of the sample tables: version and flags, an entry count, then the entries.
// Replaces `table` with the entries in file form, sets `entryCount` to those really stored and
// leaves the reader at the end of the payload; `declaredCount`, when given, receives the count as
// the file states it. False when the table cannot be allocated.
inline bool ReadEntryTable(mmStreamReader* reader, int64_t payloadSize, uint32_t entrySize, mmBuffer*& table,
                           int32_t& entryCount, uint32_t* declaredCount = nullptr) {
    reader->Skip(4);
    const uint32_t declared = reader->ReadU32BE();
    if (declaredCount) *declaredCount = declared;
    delete table;
    const int32_t bytes = BoundedTableBytes(reader, payloadSize - 8);
    table = ReadTable(reader, bytes);
    reader->Skip(payloadSize - 8 - bytes);
    if (!table) return false;
    entryCount = TakeEntries(table, declared, entrySize);
    return true;
}
