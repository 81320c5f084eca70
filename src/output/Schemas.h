#pragma once
// The version of each JSON line's shape, written first as "schema" and published as the constant of
// that key in schemas/COMMAND.schema.json. A version goes up when a key changes meaning or goes away;
// a key added to a line is added to its schema too, and keeps the version.
constexpr int kJudgeSchema = 1;
constexpr int kScanSchema = 1;
constexpr int kProtectionSchema = 1;
constexpr int kInspectSchema = 1;
