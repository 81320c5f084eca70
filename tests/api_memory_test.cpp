// Memory running out while a file is parsed or its report read comes back from the C API as
// TARVIX_ERROR_MEMORY, with the result saying what was read before; the export still answers
// 0 or 1. Allocations are refused from the n-th on, for every n until a call needs no more.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "BoxBuilder.h"
#include "FragmentBoxes.h"
#include "MovieBoxes.h"
#include "ProtectionBoxes.h"
#include "SampleEntries.h"
#include "TableMemory.h"
#include "TestFiles.h"
#include "tarvix.h"

using namespace bb;

namespace {

const char kKid[] = "0123456789abcdef0123456789abcdef";
const char kCommon[] = "1077efec-c0b2-4d02-ace3-3c1e52e2fb4b";

// A store-protected sound track (the export's verdict 1) and a common-encryption video track
// with its sample tables, key system boxes and a fragment.
Bytes ProtectedMovie() {
    const Bytes sound = AudioEntry("drms", AudioFields{}, {Sinf({Frma("mp4a"), Schm("itun", 0), StoreSchi(7, true)})});
    const Bytes video = VisualEntry("encv", VisualFields{},
                                    {Sinf({Frma("avc1"), Schm("cenc", 0x10000), Schi({Tenc0(1, 8, Hex(kKid))})})});
    std::vector<Bytes> psshs;
    for (int i = 0; i < 20; ++i) psshs.push_back(Pssh(1, Hex(kCommon), {Hex(kKid)}, Fill(8, 1)));
    std::vector<Bytes> children{Mvhd(1000, 0), Track(1, "soun", {Stsd({sound})}), Track(2, "vide", {Stsd({video})})};
    children.insert(children.end(), psshs.begin(), psshs.end());
    return Cat({Ftyp("isom", {"isom"}), Movie(children), Moof(1, {Traf(Tfhd(0, 2), {Senc()})})});
}

// Lifts the refusals a test asked for, whatever way it ends.
struct RefusalsLifted {
    ~RefusalsLifted() { table_memory::RefuseAfter(-1); }
};

struct Judged {
    tarvix_error error;
    tarvix_result result;
};

Judged JudgeWith(const Bytes& bytes, int64_t served) {
    tarvix_source source;
    tarvix_source_memory(&source, bytes.data(), bytes.size());
    Judged j;
    table_memory::RefuseAfter(served);
    j.error = tarvix_judge(&source, nullptr, &j.result);
    table_memory::RefuseAfter(-1);
    return j;
}

TEST(CApiMemory, MemoryRunningOutIsAnErrorOfTheCallNotAnUnparsedFile) {
    RefusalsLifted lifted;
    const Bytes file = ProtectedMovie();
    const Judged whole = JudgeWith(file, -1);
    ASSERT_EQ(whole.error, TARVIX_OK);
    ASSERT_EQ(whole.result.status, TARVIX_STATUS_PROTECTED);
    ASSERT_EQ(whole.result.verdict, 1);
    ASSERT_EQ(whole.result.report_incomplete, 0);
    int memoryErrors = 0;
    bool answered = false;
    for (int64_t served = 0; served < 5000 && !answered; ++served) {
        SCOPED_TRACE(served);
        const Judged j = JudgeWith(file, served);
        if (j.error == TARVIX_ERROR_MEMORY) {
            ++memoryErrors;
            // The result is filled all the same: the source was read, its size is known.
            EXPECT_EQ(j.result.size, static_cast<int64_t>(file.size()));
            EXPECT_TRUE(j.result.verdict == 0 || j.result.verdict == 1);
            continue;
        }
        ASSERT_EQ(j.error, TARVIX_OK);
        // Every call that says it succeeded gives the answer of a call without limits.
        answered = true;
        EXPECT_EQ(j.result.status, whole.result.status);
        EXPECT_EQ(j.result.verdict, whole.result.verdict);
        EXPECT_EQ(j.result.parsed, 1);
        EXPECT_EQ(j.result.report_incomplete, 0);
        EXPECT_EQ(j.result.scheme_count, whole.result.scheme_count);
    }
    EXPECT_TRUE(answered);
    EXPECT_GT(memoryErrors, 0);
}

TEST(CApiMemory, TheJsonFormsGiveNoTextWhenMemoryRunsOut) {
    RefusalsLifted lifted;
    const Bytes file = ProtectedMovie();
    tarvix_source source;
    tarvix_source_memory(&source, file.data(), file.size());
    using Form = tarvix_error (*)(const tarvix_source*, const tarvix_options*, char**, size_t*, tarvix_result*);
    const struct {
        const char* name;
        Form form;
    } forms[] = {{"protection", tarvix_protection_json_alloc}, {"inspect", tarvix_inspect_json_alloc}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        char* wholeText = nullptr;
        size_t wholeLength = 0;
        ASSERT_EQ(f.form(&source, nullptr, &wholeText, &wholeLength, nullptr), TARVIX_OK);
        const std::string expected(wholeText, wholeLength);
        tarvix_free(wholeText);
        bool answered = false;
        for (int64_t served = 0; served < 5000 && !answered; ++served) {
            SCOPED_TRACE(served);
            char* text = nullptr;
            size_t length = 99;
            table_memory::RefuseAfter(served);
            const tarvix_error error = f.form(&source, nullptr, &text, &length, nullptr);
            table_memory::RefuseAfter(-1);
            if (error == TARVIX_ERROR_MEMORY) {
                EXPECT_EQ(text, nullptr);
                EXPECT_EQ(length, 0u);
                continue;
            }
            ASSERT_EQ(error, TARVIX_OK);
            answered = true;
            EXPECT_EQ(std::string(text, length), expected);
            tarvix_free(text);
        }
        EXPECT_TRUE(answered);
    }
}

// The parse and the report share one budget for memory, but each inflates the compressed movie
// with an allowance of its own: a movie that takes more than half of one is read whole by both.
TEST(CApiMemory, TheReportInflatesACompressedMovieWithAnAllowanceOfItsOwn) {
    const Bytes entry = AudioEntry("enca", AudioFields{}, {Sinf({Frma("mp4a"), Schm("cenc", 0x10000)})});
    // The inflated movie: its header, a track, and a free box of 40 MiB of zeros.
    const uint32_t zeros = 40u << 20;
    const Bytes head = Cat({Mvhd(1000, 0), Track(7, "soun", {Stsd({entry})})});
    const Bytes prefix =
        Cat({U32(static_cast<uint32_t>(8 + head.size() + 8 + zeros)), Str("moov"), head, U32(8 + zeros), Str("free")});
    const Bytes cmov =
        Box("cmov", {Box("dcom", {Str("zlib")}),
                     Box("cmvd", {U32(static_cast<uint32_t>(prefix.size() + zeros)), DeflatedZeros(zeros, prefix)})});
    const Bytes file = Cat({Ftyp("qt  ", {"qt  "}), Movie({cmov})});
    tarvix_source source;
    tarvix_source_memory(&source, file.data(), file.size());
    tarvix_result result;
    ASSERT_EQ(tarvix_judge(&source, nullptr, &result), TARVIX_OK);
    EXPECT_EQ(result.parsed, 1);
    EXPECT_EQ(result.report_incomplete, 0);
    EXPECT_EQ(result.status, TARVIX_STATUS_PROTECTED);
}

TEST(CApiMemory, TheExportAnswersZeroOrOneWhateverMemoryIsRefused) {
    RefusalsLifted lifted;
    TempFile file(ProtectedMovie());
    const std::u16string path = file.Path16();
    const auto judge = [&] { return JudgeMP4HaveDRM(reinterpret_cast<const TarvixPathChar*>(path.c_str())); };
    ASSERT_EQ(judge(), 1);
    for (int64_t served = 0; served < 200; ++served) {
        table_memory::RefuseAfter(served);
        const int32_t verdict = judge();
        table_memory::RefuseAfter(-1);
        EXPECT_TRUE(verdict == 0 || verdict == 1) << served;
    }
}

}  // namespace
