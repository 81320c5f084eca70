#pragma once
// Paths and directory entries as Windows gives them, turned into what the walk works with. Plain
// functions of text and numbers, built on every system so that they are tested everywhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "Directory.h"

// The form of a full path that Windows opens at any length (past MAX_PATH, and with no name
// changed: no trailing dot or space is dropped). `full` is an absolute path with backslashes, as
// GetFullPathNameW gives it: "C:\x" becomes "\\?\C:\x", "\\server\share\x" becomes
// "\\?\UNC\server\share\x"; a path already in that form or a device path ("\\.\") is kept, and so
// is anything else (empty, relative), for the system to refuse.
std::u16string LongPathForm(std::u16string_view full);
// `dir` (a long-form path) and `name` with one backslash between them.
std::u16string JoinLongPath(std::u16string_view dir, std::u16string_view name);
// The directory that holds the long-form `path`; a root ("\\?\C:\", "\\?\UNC\server\share") is
// its own, as "/.." is "/".
std::u16string ParentOfLongPath(std::u16string_view path);

// Reparse points that stand for another name (symbolic links, junctions, mount points) have this
// bit in their tag; others (a cloud file's placeholder, a deduplicated file) are the files they are.
constexpr uint32_t kReparseTagNameSurrogate = 0x20000000u;
constexpr uint32_t kAttributeDirectory = 0x10u;
constexpr uint32_t kAttributeDevice = 0x40u;
constexpr uint32_t kAttributeReparsePoint = 0x400u;
// What an entry of a listing is, from its attributes and (for a reparse point) its tag: a link
// for a reparse point that names another place or whose tag is not given, else a directory or a
// file.
EntryKind KindOfListedEntry(uint32_t attributes, uint32_t reparseTag);

// Sorts entries by the bytes of their UTF-8 names, the order of every other system's listing (not
// the order of UTF-16 units, which puts characters past U+FFFF before U+E000...U+FFFF).
void SortEntriesByName(std::vector<DirectoryEntry>& entries);
