/*
 * Checks the codec lookup tables by feeding them keys and comparing the ids and sample widths that
 * come back. LookupCodecId turns a key into a codec id, and BitsPerSampleForCodec turns an id into
 * a width; both report 0 when they have no answer. Keys are four packed characters or bytes for
 * the audio table and small plain numbers for the object type table.
 */
#include <gtest/gtest.h>
#include "CodecTables.h"

namespace {

struct NameCase {
    const char* name;  // four bytes
    int32_t codecId;
    int32_t bits;
};

// Reads s[0] to s[3] without checking the length, so short names need padding: "raw " ends in
// 0x20, while "raw" would pack its terminator.
uint32_t Key(const char* s) {
    return KeyFromBytes(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2]),
                        static_cast<uint8_t>(s[3]));
}

TEST(CodecTables, AudioNamesFindTheirFirstRowExactlyOrIgnoringCase) {
    const NameCase cases[] = {
        {"in32", 50004, 32},
        {"in24", 50005, 24},
        {"sowt", 10000, 16},
        {"twos", 50000, 16},
        {"lpcm", 10000, 16},
        {"raw ", 32, 8},
        {"NONE", 32, 8},
        {"ulaw", 33, 8},
        {"alaw", 34, 8},
        {"ima4", 35, 0},
        {".mp3", 5, 0},
        {"mp4a", 91, 0},
        {"samr", 59, 0},
        {"alac", 50007, 0},
        {"QDM2", 94, 0},
        {"dvca", 50045, 0},
        {"ac-3", 7, 0},
        // The case-insensitive pass.
        {"SAMR", 59, 0},
        {"Mp4a", 91, 0},
        {"Twos", 50000, 16},
        {"none", 32, 8},
        {"qdm2", 94, 0},
        // Names in no row.
        {"drms", 0, 0},
        {"avc1", 0, 0},
        {"enca", 0, 0},
        {"DRMS", 0, 0},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = LookupCodecId(audioCodecTable, Key(c.name));
        EXPECT_EQ(id, c.codecId);
        // Uses the id just found, not the expected one, so this checks both lookups chained
        // together.
        EXPECT_EQ(BitsPerSampleForCodec(id), c.bits);
    }
}

TEST(CodecTables, NonPrintableKeysAreMatchedInFileOrder) {
    EXPECT_EQ(LookupCodecId(audioCodecTable, KeyFromBytes(0x6D, 0x73, 0x00, 0x02)), 37);
    EXPECT_EQ(LookupCodecId(audioCodecTable, KeyFromBytes(0x6D, 0x73, 0x00, 0x55)), 5);
    EXPECT_EQ(LookupCodecId(audioCodecTable, KeyFromBytes(0x55, 0x00, 0x73, 0x6D)), 5);
    // Upper-casing touches only letters: the same bytes with 'M' 'S' still match, 0x02 vs 0x22 does not.
    EXPECT_EQ(LookupCodecId(audioCodecTable, KeyFromBytes(0x4D, 0x53, 0x00, 0x02)), 37);
    // 0x22 and 0x02 differ only in bit 0x20, so clearing that bit without first testing for a
    // letter would wrongly give 37.
    EXPECT_EQ(LookupCodecId(audioCodecTable, KeyFromBytes(0x6D, 0x73, 0x00, 0x22)), 0);
}

// 0x40 and 0x60 also differ by 0x20 but are not letters, so they keep separate ids, 91 and 49.
TEST(CodecTables, ObjectTypes) {
    const struct {
        uint32_t objectType;
        int32_t codecId;
    } cases[] = {
        {0x20, 10},
        {0x21, 38},
        {0x40, 91},
        {0x60, 49},
        {0x65, 49},
        {0x66, 91},
        {0x68, 91},
        {0x69, 5},
        {0x6A, 1},
        {0x6B, 5},
        {0x6E, 50031},
        {0xA3, 50015},
        {0xE6, 50000},
        {0xF3, 62},
        // 0x41 to 0x4E stand for 0x61 to 0x6E in the case-insensitive pass.
        {0x41, 49},
        {0x49, 5},
        {0x4A, 1},
        {0x4B, 5},
        {0x4E, 50031},
        {0x4F, 0},
        {0x00, 0},
        {0xFF, 0},
        {0x6F, 0},
    };
    for (const auto& c : cases) {
        // The trace prints in decimal: a failure on 0x6E shows 110.
        SCOPED_TRACE(c.objectType);
        EXPECT_EQ(LookupCodecId(objectTypeTable, c.objectType), c.codecId);
    }
}

TEST(CodecTables, BitsPerSample) {
    const struct {
        int32_t codecId;
        int32_t bits;
    } cases[] = {{53, 2},     {56, 3},     {21, 4},     {80, 4},     {31, 8},     {34, 8}, {29, 16}, {30, 16},
                 {10001, 24}, {50046, 24}, {50048, 24}, {10002, 32}, {50050, 32}, {0, 0},  {91, 0},  {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(BitsPerSampleForCodec(c.codecId), c.bits) << c.codecId;
}

TEST(CodecTables, EmptyTableFindsNothing) {
    // The only row has id 0, which is also the no-match result, so even an equal key gives 0.
    const CodecRow empty[] = {{0, MakeFourCC("mp4a")}};
    EXPECT_EQ(LookupCodecId(empty, MakeFourCC("mp4a")), 0);
    EXPECT_EQ(LookupCodecId(empty, 0), 0);
}

}  // namespace
