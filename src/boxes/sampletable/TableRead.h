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
// storage cannot be allocated. An `unheld` one takes its storage only as its Fill needs it (see
// TableFill).
[[nodiscard]] inline mmBuffer* NewTable(int32_t bytes, bool unheld = false) {
    mmBuffer* table =
        unheld ? new (std::nothrow) mmBuffer(bytes, mmBuffer::Unheld{}) : new (std::nothrow) mmBuffer(bytes);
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

// Fills a table made by NewTable with the next `bytes` bytes of the stream (see TableFill); the
// table, or null (and the table deleted) when it is null or its storage cannot be had.
[[nodiscard]] inline mmBuffer* FillTable(mmBuffer* table, mmStreamReader* reader, int32_t bytes,
                                         const TableFill& how = {}) {
    if (!table) return nullptr;
    table->Fill(reader, bytes, how);
    if (table->Ok()) return table;
    delete table;
    return nullptr;
}

// A fresh buffer holding the next `bytes` bytes of the stream in file form; null when it cannot
// be allocated.
[[nodiscard]] inline mmBuffer* ReadTable(mmStreamReader* reader, int32_t bytes, const TableFill& how = {}) {
    return FillTable(NewTable(bytes, how.stream), reader, bytes, how);
}

// The common layout of the sample tables: version and flags, an entry count, then the entries.
struct EntryTableHead {
    uint32_t declared = 0;  // the count as the file states it
    int32_t bytes = 0;      // the entry bytes taken from the payload (see BoundedTableBytes)
    // Entries actually taken: the declared count, read as signed (a count of 2^31 or more is
    // none), and never more than the whole entries stored. The table keeps every entry byte of
    // its payload, counted or not: appends go after all of them, where the file's table ends.
    int32_t entries = 0;
};

// Reads the version, flags and count, leaving the reader at the first entry.
inline EntryTableHead ReadEntryTableHead(mmStreamReader* reader, int64_t payloadSize, uint32_t entrySize) {
    EntryTableHead head;
    reader->Skip(4);
    head.declared = reader->ReadU32BE();
    head.bytes = BoundedTableBytes(reader, payloadSize - 8);
    int32_t count = static_cast<int32_t>(head.declared);
    if (count < 0) count = 0;
    const uint32_t stored = static_cast<uint32_t>(head.bytes) / entrySize;
    if (static_cast<uint32_t>(count) > stored) count = static_cast<int32_t>(stored);
    head.entries = count;
    return head;
}

// What ReadEntryTable passes its entries to, and whether the table may stream (see TableFill).
struct EntryTableReading {
    TableEntrySink* sink = nullptr;
    bool stream = false;
};

// Fills `table`, made by NewTable for the entries `head` tells of (or null when that failed), with
// them in file form, passing them to `reading.sink` on the way, and leaves the reader at the end of
// the payload. The table, or null when there is none or its storage cannot be had.
[[nodiscard]] inline mmBuffer* FillEntryTable(mmBuffer* table, mmStreamReader* reader, int64_t payloadSize,
                                              uint32_t entrySize, const EntryTableHead& head,
                                              const EntryTableReading& reading) {
    TableFill how;
    how.entrySize = entrySize;
    how.entries = static_cast<uint32_t>(head.entries);
    how.sink = reading.sink;
    how.stream = reading.stream;
    table = FillTable(table, reader, head.bytes, how);
    reader->Skip(payloadSize - 8 - head.bytes);
    return table;
}

// Replaces `table` with the entries in file form (passing them to `reading.sink` on the way),
// sets `entryCount` to those really stored and leaves the reader at the end of the payload;
// `declaredCount`, when given, receives the count as the file states it. False when the table
// cannot be allocated.
inline bool ReadEntryTable(mmStreamReader* reader, int64_t payloadSize, uint32_t entrySize, mmBuffer*& table,
                           int32_t& entryCount, uint32_t* declaredCount = nullptr,
                           const EntryTableReading& reading = {}) {
    const EntryTableHead head = ReadEntryTableHead(reader, payloadSize, entrySize);
    if (declaredCount) *declaredCount = head.declared;
    delete table;
    table = FillEntryTable(NewTable(head.bytes, reading.stream), reader, payloadSize, entrySize, head, reading);
    if (!table) return false;
    entryCount = head.entries;
    return true;
}
