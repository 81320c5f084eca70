#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include "BoxBuilder.h"
#include "GrowArray.h"
#include "ParseBudget.h"
#include "mmBufReader.h"
#include "mmBuffer.h"

using namespace bb;

namespace {

Bytes Contents(mmBuffer& b) { return Bytes(b.Contiguous(), b.Contiguous() + b.length); }

TEST(ValueBuffer, SmallRequestsGetTheMinimum) {
    for (int32_t request : {0, -4, 31}) {
        mmBuffer b(request);
        EXPECT_EQ(b.capacity, 32) << request;
        EXPECT_EQ(b.length, 0u);
        EXPECT_EQ(b.position, 0u);
    }
    EXPECT_EQ(mmBuffer(100).capacity, 100);
}

TEST(ValueBuffer, GrowsByOneHalfKeepingItsBytes) {
    mmBuffer b(32);
    for (uint32_t i = 0; i < 7; ++i) ASSERT_TRUE(b.AppendU32BE(i));
    b.length = 30;  // as if 30 bytes had been filled
    ASSERT_TRUE(b.AppendU32BE(0xAABBCCDD));
    EXPECT_EQ(b.capacity, 48);
    EXPECT_EQ(b.length, 34u);
    ASSERT_TRUE(b.AppendU64BE(1));
    EXPECT_EQ(b.capacity, 48);
    EXPECT_EQ(b.length, 42u);
    b.position = 4;
    EXPECT_EQ(b.GetU32BE(), 1u);  // the early entries survived the growth
    b.position = 30;
    EXPECT_EQ(b.GetU32BE(), 0xAABBCCDDu);

    mmBuffer big(1024);
    big.length = 1022;
    ASSERT_TRUE(big.AppendU32BE(5));
    EXPECT_EQ(big.capacity, 1536);
}

// Many values at once (across the blocks they are written in) and one value repeated land as
// the same bytes as appending them one at a time, after what the buffer already holds.
TEST(ValueBuffer, AppendsInBulkMatchOneAtATime) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 1000; ++i) values.push_back(i * 0x01020304u + 7);
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "one value repeated" : "a list of values");
        for (const uint32_t count : {1u, 255u, 256u, 257u, 1000u}) {
            mmBuffer one(32), bulk(32);
            ASSERT_TRUE(one.AppendU32BE(0xDEADBEEF));
            ASSERT_TRUE(bulk.AppendU32BE(0xDEADBEEF));
            for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(one.AppendU32BE(repeated ? 0xA1B2C3D4u : values[i]));
            ASSERT_TRUE(bulk.AppendU32BEs(repeated ? nullptr : values.data(), 0xA1B2C3D4u, count));
            EXPECT_EQ(Contents(bulk), Contents(one)) << count;
        }
    }
}

TEST(ValueBuffer, Append64IsBigEndianWhole) {
    mmBuffer b(0);
    ASSERT_TRUE(b.AppendU64BE((uint64_t{1} << 32) + 2));
    EXPECT_EQ(Contents(b), (Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(b.position, 0u);  // appending does not move the cursor
    EXPECT_EQ(b.GetU64BE(), (uint64_t{1} << 32) + 2);
}

TEST(ValueBuffer, PutOverwritesOnlyWrittenEntries) {
    mmBuffer b(0);
    b.AppendU32BE(1);
    b.AppendU32BE(2);
    b.position = b.length;
    EXPECT_FALSE(b.PutU32BE(9));
    EXPECT_EQ(b.length, 8u);
    b.position = b.length - 4;
    EXPECT_TRUE(b.PutU32BE(9));
    EXPECT_EQ(Contents(b), (Bytes{0, 0, 0, 1, 0, 0, 0, 9}));
}

TEST(ValueBuffer, GetsPastTheLengthDeliverZero) {
    mmBuffer b(64);
    std::memset(b.Contiguous(), 0xFF, 64);  // stale storage beyond the length must not show
    b.AppendU32BE(7);
    b.position = 2;
    EXPECT_EQ(b.GetU32BE(), 0x00070000u);
    b.position = 0xFFFFFFF0u;
    EXPECT_EQ(b.GetU64BE(), 0u);
}

// Every get at every position near the end of what was written, against the bytes one by one:
// bytes at or after the length (or beyond the storage) read as 0 and the position moves by the
// width regardless.
TEST(ValueBuffer, GetsAgreeWithTheBytesAtEveryPosition) {
    struct Layout {
        const char* name;
        uint32_t written;
        uint32_t claimedLength;  // what a caller set the length to
    };
    const Layout layouts[] = {{"length within the storage", 14, 14}, {"length beyond the storage", 32, 40}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        mmBuffer b(32);
        std::memset(b.Contiguous(), 0xFF, 32);
        for (uint32_t i = 0; i < l.written; ++i) b.Contiguous()[i] = static_cast<uint8_t>(0x10 + i);
        b.length = l.claimedLength;
        auto byteAt = [&](uint64_t i) -> uint64_t { return i < l.written ? b.Contiguous()[i] : 0; };
        for (uint32_t at = 0; at <= l.claimedLength + 2; ++at) {
            SCOPED_TRACE(at);
            uint64_t want32 = 0, want64 = 0;
            for (uint32_t k = 0; k < 4; ++k) want32 = (want32 << 8) | byteAt(uint64_t{at} + k);
            for (uint32_t k = 0; k < 8; ++k) want64 = (want64 << 8) | byteAt(uint64_t{at} + k);
            b.position = at;
            EXPECT_EQ(b.GetU32BE(), want32);
            EXPECT_EQ(b.position, at + 4);
            b.position = at;
            EXPECT_EQ(b.GetU64BE(), want64);
            EXPECT_EQ(b.position, at + 8);
            // A run of three values from here: each as the single get gives it.
            uint32_t run[3] = {1, 1, 1};
            b.position = at;
            b.GetU32Run(run, 3);
            EXPECT_EQ(b.position, at + 12);
            for (uint32_t k = 0; k < 3; ++k) {
                b.position = at + 4 * k;
                EXPECT_EQ(run[k], b.GetU32BE()) << "value " << k;
            }
        }
    }
}

TEST(ValueBuffer, AppendsNeverWriteBeyondALengthTheStorageNeverHeld) {
    mmBuffer b(32);
    b.length = 40;  // claimed by a caller, more than the storage
    EXPECT_FALSE(b.AppendU32BE(1));
    EXPECT_FALSE(b.AppendU64BE(1));
    EXPECT_EQ(b.length, 40u);
    EXPECT_EQ(b.capacity, 32);
}

TEST(ValueBuffer, FillCountsWhatWasAskedForAndNeverOverflows) {
    Bytes five = {1, 2, 3, 4, 5};
    mmBufReader r(five.data(), 5);
    mmBuffer b(12);
    b.Fill(&r, 12);
    EXPECT_EQ(b.length, 12u);  // the missing bytes read as 0
    EXPECT_EQ(Contents(b), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));

    mmBuffer negative(32);
    r.Seek(0);
    negative.Fill(&r, -8);
    EXPECT_EQ(negative.length, 0u);
    EXPECT_EQ(r.Tell(), 0);

    // Asking for more than the storage holds fills only the storage.
    mmBuffer small(-1);
    Bytes many(100, 0x5A);
    mmBufReader r2(many.data(), 100);
    small.Fill(&r2, 100);
    EXPECT_EQ(small.length, 32u);
}

}  // namespace

namespace {

// A parse's budget for tables and lists: storage beyond it is refused as when memory runs out,
// freed storage gives its share back, and without a budget nothing is refused.
TEST(ParseBudget, CapsWhatTablesAndListsTakeWhileItStands) {
    {
        ParseBudget budget(100);
        mmBuffer fits(64);
        EXPECT_TRUE(fits.Ok());
        EXPECT_EQ(budget.Left(), 36);
        mmBuffer tooLarge(64);
        EXPECT_FALSE(tooLarge.Ok());
        EXPECT_EQ(budget.Left(), 36);         // a refused allocation takes nothing
        EXPECT_FALSE(fits.Reserve(64 + 40));  // growing past the budget fails and keeps the buffer
        EXPECT_TRUE(fits.Ok());
        {
            GrowArray<uint32_t> list;
            EXPECT_TRUE(list.Reserve(8));  // 32 bytes
            EXPECT_EQ(budget.Left(), 4);
            EXPECT_EQ(list.Extend(10), nullptr);  // 8 bytes more than the 4 left
        }
        EXPECT_EQ(budget.Left(), 36);  // the list's storage came back with it
    }
    mmBuffer unbudgeted(1 << 20);
    EXPECT_TRUE(unbudgeted.Ok());
    EXPECT_TRUE(ParseBudget::Take(size_t{1} << 40));  // nothing is counted outside a parse
}

// A list is counted in the units of a 64-bit build on every platform, so that a 32-bit build
// runs out of budget on the same input: a pointer counts 8 bytes even where it takes 4.
TEST(ParseBudget, CountsAListOfPointersAtEightBytesAnItemOnEveryPlatform) {
    ParseBudget budget(8 * 16);
    GrowArray<const void*> pointers;
    EXPECT_TRUE(pointers.Reserve(16));
    EXPECT_EQ(budget.Left(), 0);
    EXPECT_FALSE(pointers.Reserve(17));
    pointers.Release();
    EXPECT_EQ(budget.Left(), 8 * 16);
    GrowArray<uint64_t> wide;
    EXPECT_TRUE(wide.Reserve(16));
    EXPECT_EQ(budget.Left(), 0);
}

TEST(ParseBudget, EachThreadHasItsOwn) {
    ParseBudget budget(16);
    bool otherThreadGranted = false;
    std::thread([&] { otherThreadGranted = ParseBudget::Take(1024); }).join();
    EXPECT_TRUE(otherThreadGranted);
    EXPECT_EQ(budget.Left(), 16);
}

// Parses on several threads drawing on one shared bound: each keeps its own budget, a draw the
// shared bound cannot serve is refused and the parse's Draw says so, and what a parse took is held
// until its Draw ends.
TEST(SharedParseBudget, RefusesWhatItCannotServeAndSaysSo) {
    constexpr int64_t kParse = ParseBudget::kDefaultBytes;
    SharedParseBudget shared(kParse + 100);
    {
        SharedParseBudget::Draw big(shared);
        {
            ParseBudget budget;
            ASSERT_TRUE(ParseBudget::Take(static_cast<size_t>(kParse)));
            ParseBudget::Give(40);  // freed during the parse: kept for the parse's next draws
            EXPECT_EQ(shared.Free(), 100);
        }
        EXPECT_EQ(shared.Free(), 100);  // the parsed boxes still hold the rest
        EXPECT_FALSE(big.Refused());
        std::thread([&] {
            SharedParseBudget::Draw other(shared);
            ParseBudget budget(1000);
            EXPECT_TRUE(ParseBudget::Take(100));
            EXPECT_FALSE(ParseBudget::Take(500));  // its own budget allows it, the shared one not
            EXPECT_EQ(budget.Left(), 900);         // a refused draw takes nothing
            EXPECT_TRUE(other.Refused());
        }).join();
        EXPECT_EQ(shared.Free(), 100);
        std::thread([&] {
            SharedParseBudget::Draw other(shared);
            ParseBudget budget(10);
            EXPECT_FALSE(ParseBudget::Take(50));  // refused by its own budget, as alone
            EXPECT_FALSE(other.Refused());
        }).join();
    }
    EXPECT_EQ(shared.Free(), kParse + 100);
    // Never smaller than one parse's budget, so that a reservation can be granted.
    EXPECT_EQ(SharedParseBudget(1).Free(), kParse);
}

TEST(SharedParseBudget, AReservationWaitsForTheOthersAndHoldsBackNewDraws) {
    constexpr int64_t kParse = ParseBudget::kDefaultBytes;
    SharedParseBudget shared(kParse + 1000);
    std::atomic<bool> reserved{false}, laterBegan{false};
    auto holder = std::make_unique<SharedParseBudget::Draw>(shared);
    auto holderBudget = std::make_unique<ParseBudget>();
    ASSERT_TRUE(ParseBudget::Take(2000));
    holderBudget.reset();
    std::thread reserving([&] {
        SharedParseBudget::Draw whole(shared, kParse);
        reserved = true;
        ParseBudget budget;
        EXPECT_TRUE(ParseBudget::Take(static_cast<size_t>(kParse)));  // all of it, never refused
        EXPECT_FALSE(whole.Refused());
        while (!laterBegan) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The holder took a whole chunk for its 2000 bytes.
    ASSERT_EQ(shared.Free(), kParse + 1000 - SharedParseBudget::kDrawChunk);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // it cannot be granted meanwhile
    std::thread later([&] {
        SharedParseBudget::Draw draw(shared);  // begins only once the reservation was granted
        EXPECT_EQ(shared.Free(), 1000);
        laterBegan = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(reserved);
    EXPECT_FALSE(laterBegan);
    holder.reset();  // the holder's parse ends: the reservation is granted, then the new draw begins
    reserving.join();
    later.join();
    EXPECT_EQ(shared.Free(), kParse + 1000);
}

}  // namespace
