// The C API: every kind of source gives the same judgement on the same bytes, a caller's reader
// may fail, deliver in pieces or change its mind about its size, diagnostics reach the caller
// with the source's name, and wrong arguments are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "BoxBuilder.h"
#include "Corpus.h"
#include "MovieBoxes.h"
#include "TestFiles.h"
#include "Utf.h"
#include "tarvix.h"

using namespace bb;

namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives empty Bytes rather than an error, because an iterator over a
// stream with nothing to read equals the end iterator at once.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reader over bytes in memory that can be told to misbehave.
struct TestReader {
    // Borrowed, not owned: the bytes must outlive the judge calls that read through this object.
    const Bytes* bytes = nullptr;
    size_t piece = 0;            // most bytes one read delivers (0: all asked for)
    int64_t failAt = -1;         // a read that reaches this offset fails
    std::vector<int64_t> sizes;  // what the size callback answers, call after call (then the last)
    int sizeCalls = 0;
    int reads = 0;

    // Static, because the C callback table holds plain function pointers; the object comes back
    // through `user`. The answer is the number of bytes copied, 0 at or past the end, or -1 for a
    // failure.
    static int64_t Read(void* user, void* buffer, size_t count, uint64_t offset) {
        TestReader& r = *static_cast<TestReader*>(user);
        r.reads += 1;
        // The end of the request counts, not its start. With failAt 30, a read of 14 bytes at
        // offset 16 ends at 30 and succeeds, while one of 15 bytes there ends at 31 and fails. A
        // negative failAt turns the check off, and must be ruled out before the cast to unsigned.
        if (r.failAt >= 0 && offset + count > static_cast<uint64_t>(r.failAt)) return -1;
        // Has to come before the subtraction below, which would wrap to a huge count for an offset
        // past the end.
        if (offset >= r.bytes->size()) return 0;
        size_t n = std::min<size_t>(count, r.bytes->size() - static_cast<size_t>(offset));
        // A short delivery is not the end of the data. With piece 7 and 10 bytes left, a request
        // for 10 gets 7, and the request for the rest gets 3.
        if (r.piece) n = std::min(n, r.piece);
        std::memcpy(buffer, r.bytes->data() + offset, n);
        return static_cast<int64_t>(n);
    }
    static int64_t Size(void* user) {
        TestReader& r = *static_cast<TestReader*>(user);
        // The index stops at the last entry, so a list of two answers gives the first, the second,
        // then the second again. With an empty list the subtraction wraps to the largest size_t,
        // but the index then goes unused, since the true size is returned.
        const size_t at = std::min<size_t>(static_cast<size_t>(r.sizeCalls), r.sizes.size() - 1);
        r.sizeCalls += 1;
        return r.sizes.empty() ? static_cast<int64_t>(r.bytes->size()) : r.sizes[at];
    }
    // The table carries the address of this object, so the object must stay where it is while the
    // table is in use. Fields changed afterwards still take effect, as Read and Size look them up
    // on each call.
    tarvix_reader Callbacks() { return tarvix_reader{Read, Size, this}; }
};

// Diagnostics of the corpus files are not what these tests are about: they are dropped.
void Drop(void*, const char*, const char*) {}
const tarvix_options kQuiet{Drop, nullptr};

// Expects TARVIX_OK even for a source that cannot be read: such a failure is told in the result's
// status, and only a misuse of the call gives another code.
tarvix_result Judge(const tarvix_source& source, const tarvix_options* options = &kQuiet) {
    tarvix_result result;
    // Filled with a pattern that is not zero, so that a field the call leaves unset shows up as a
    // wrong value instead of passing for 0 or an empty string.
    std::memset(&result, 0x5A, sizeof result);
    EXPECT_EQ(tarvix_judge(&source, options, &result), TARVIX_OK);
    return result;
}

// Puts the fields into one string, so that two judgements can be compared with a single equality
// and a mismatch prints in readable form.
std::string Describe(const tarvix_result& r) {
    std::string text = std::string(tarvix_status_text(r.status)) + " verdict " + std::to_string(r.verdict) +
                       " parsed " + std::to_string(r.parsed) + " reason " + std::to_string(r.reason) + " size " +
                       std::to_string(r.size) + " error " + std::to_string(r.error) + " '" + r.error_text +
                       "' failure '" + r.failure + "' schemes";
    // Slots from scheme_count on are not read, so what they hold cannot make two equal judgements
    // differ.
    for (int i = 0; i < r.scheme_count; ++i) text += std::string(" ") + r.schemes[i];
    if (r.more_schemes) text += " ...";
    if (r.report_incomplete) text += " (report incomplete)";
    return text;
}

// The judgement of one file's bytes through every kind of source, described as text.
std::vector<std::string> EverySource(const std::string& path) {
    // The order is path, UTF-16 path, descriptor, memory, reader, reader in pieces. Entry 0, the
    // plain path, is what the corpus test compares the other five with, and its "source" number in
    // a failure is the index here.
    std::vector<std::string> out;
    tarvix_source source;
    tarvix_source_path(&source, path.c_str());
    out.push_back(Describe(Judge(source)));
    const std::u16string path16 = Utf8ToUtf16(path);
    tarvix_source_path16(&source, reinterpret_cast<const TarvixPathChar*>(path16.c_str()));
    out.push_back(Describe(Judge(source)));
    // The descriptor has to stay open until the judgement has been described, so it is closed only
    // after that.
    const int fd = open(path.c_str(), O_RDONLY);
    tarvix_source_file(&source, fd);
    out.push_back(Describe(Judge(source)));
    close(fd);
    const Bytes bytes = ReadAll(path);
    tarvix_source_memory(&source, bytes.data(), bytes.size());
    out.push_back(Describe(Judge(source)));
    TestReader reader;
    reader.bytes = &bytes;
    const tarvix_reader callbacks = reader.Callbacks();
    tarvix_source_reader(&source, &callbacks);
    out.push_back(Describe(Judge(source)));
    // The callback table needs no rebuilding: it points at `reader`, so the same source now
    // delivers at most 7 bytes a read.
    reader.piece = 7;  // a reader that hands out a few bytes at a time
    out.push_back(Describe(Judge(source)));
    return out;
}

TEST(CApi, EveryKindOfSourceJudgesTheCorpusAlike) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    int files = 0;
    int protectedFiles = 0;
    for (const auto& item : fs::directory_iterator(CorpusDir())) {
        const std::string extension = item.path().extension().string();
        // The corpus directory also holds notes and tables, which are not judged.
        if (!item.is_regular_file() || extension == ".md" || extension == ".tsv") continue;
        const std::string path = item.path().string();
        SCOPED_TRACE(path);
        const std::vector<std::string> results = EverySource(path);
        // Starts at 1, since entry 0 is the reference.
        for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "source " << i;
        // The verdict is the export's.
        const std::u16string path16 = Utf8ToUtf16(path);
        tarvix_source source;
        tarvix_source_path(&source, path.c_str());
        const tarvix_result r = Judge(source);
        // Ties the C API to JudgeMP4HaveDRM, which answers with the bare verdict: both must give
        // the same number for the same file.
        EXPECT_EQ(r.verdict, JudgeMP4HaveDRM(reinterpret_cast<const TarvixPathChar*>(path16.c_str())));
        EXPECT_EQ(r.size, static_cast<int64_t>(fs::file_size(item.path())));
        // The comparison adds 1 or 0.
        protectedFiles += r.status == TARVIX_STATUS_PROTECTED;
        files += 1;
    }
    // Without this, a directory with nothing to judge would pass, as the loop would have checked
    // nothing.
    EXPECT_GT(files, 0);
    EXPECT_GT(protectedFiles, 2);  // the two drms files and the common-encryption ones
}

// A file that parses as clear: a file type box, then a movie with its header and one sound track.
// Other tests take it as the well-formed input that they read in unusual ways.
Bytes SmallMovieFile() {
    return Cat({Box("ftyp", {Str("isom"), U32(0), Str("mp41")}), Movie({Mvhd(600, 1200), Track(1, "soun")})});
}

TEST(CApi, FieldsOfAClearAndAnUnparsedFile) {
    const Bytes clear = SmallMovieFile();
    tarvix_source source;
    tarvix_source_memory(&source, clear.data(), clear.size());
    tarvix_result r = Judge(source);
    EXPECT_EQ(r.status, TARVIX_STATUS_CLEAR);
    EXPECT_EQ(r.parsed, 1);
    EXPECT_EQ(r.reason, 0);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_EQ(r.size, static_cast<int64_t>(clear.size()));
    EXPECT_EQ(r.scheme_count, 0);
    EXPECT_STREQ(r.failure, "");
    EXPECT_STREQ(r.error_text, "");

    // The same file without the movie header, which alone turns the status from clear to unparsed
    // and fills `failure` with the box and the cause.
    const Bytes broken = Cat({Box("ftyp", {Str("isom"), U32(0), Str("mp41")}), Movie({Track(1, "soun")})});
    tarvix_source_memory(&source, broken.data(), broken.size());
    r = Judge(source);
    EXPECT_EQ(r.status, TARVIX_STATUS_UNPARSED);
    EXPECT_EQ(r.parsed, 0);
    EXPECT_EQ(r.reason, 10);
    EXPECT_STREQ(r.failure, "moov: no mvhd");

    // Empty memory is a file shorter than 20 bytes, not an error of the caller.
    tarvix_source_memory(&source, nullptr, 0);
    r = Judge(source);
    EXPECT_EQ(r.status, TARVIX_STATUS_UNPARSED);
    EXPECT_EQ(r.reason, 1);
    EXPECT_EQ(r.size, 0);
}

// The `error` field carries an errno value. Six sources that fail in different ways must all end
// as unreadable, with a text that is not empty and no schemes.
TEST(CApi, SourcesThatCannotBeReadAreUnreadableWithTheSystemsReason) {
    const Bytes file = SmallMovieFile();
    // Both ends stay open until the last judgement of this source, further down; closing the read
    // end earlier would turn the case into one of a bad descriptor.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    TestReader failing;
    failing.bytes = &file;
    // The file is longer than 30 bytes, so the reader works at first and fails only once a request
    // reaches beyond that offset.
    failing.failAt = 30;
    TestReader noSize;
    noSize.bytes = &file;
    noSize.sizes = {-1};
    const tarvix_reader failingCallbacks = failing.Callbacks();
    const tarvix_reader noSizeCallbacks = noSize.Callbacks();
    struct Case {
        const char* name;
        tarvix_source source;
        int error;
    };
    // Sized once, as the setup functions fill the sources in place through pointers into the
    // vector.
    std::vector<Case> cases(6);
    cases[0].name = "missing path";
    tarvix_source_path(&cases[0].source, "/nonexistent/tarvix/file.mp4");
    cases[0].error = ENOENT;
    cases[1].name = "a directory";
    tarvix_source_path(&cases[1].source, "/");
    cases[1].error = EISDIR;
    cases[2].name = "a pipe handed in open";
    tarvix_source_file(&cases[2].source, pipeEnds[0]);
    // EINVAL alone would say little about a pipe, so the text for this case is checked as well
    // after the loop.
    cases[2].error = EINVAL;
    cases[3].name = "a descriptor that is not open";
    tarvix_source_file(&cases[3].source, -1);
    cases[3].error = EBADF;
    cases[4].name = "a reader that fails part-way";
    tarvix_source_reader(&cases[4].source, &failingCallbacks);
    // The callbacks can only answer -1 and have no way to pass an errno, so a failed read and a
    // failed size both count as EIO.
    cases[4].error = EIO;
    cases[5].name = "a reader that cannot tell its size";
    tarvix_source_reader(&cases[5].source, &noSizeCallbacks);
    cases[5].error = EIO;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarvix_result r = Judge(c.source);
        EXPECT_EQ(r.status, TARVIX_STATUS_UNREADABLE);
        EXPECT_EQ(r.error, c.error);
        EXPECT_NE(r.error_text[0], '\0');
        EXPECT_EQ(r.scheme_count, 0);
    }
    // This judges the pipe a second time, which is why the two ends are closed only below.
    EXPECT_STREQ(Judge(cases[2].source).error_text, "not a regular file");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(CApi, AReadersSizeIsAskedOnceAndLaterAnswersChangeNothing) {
    const Bytes file = SmallMovieFile();
    tarvix_source source;
    tarvix_source_memory(&source, file.data(), file.size());
    // The same bytes from memory give the reference, so a reader that later changes its answers is
    // measured against one that cannot.
    const std::string expected = Describe(Judge(source));

    TestReader changing;
    changing.bytes = &file;
    // The first judgement may take only the first answer. If it asked again it would get 5, then
    // -1, then about a billion, and the description or the call count would differ.
    changing.sizes = {static_cast<int64_t>(file.size()), 5, -1, 1 << 30};
    const tarvix_reader callbacks = changing.Callbacks();
    tarvix_source_reader(&source, &callbacks);
    EXPECT_EQ(Describe(Judge(source)), expected);
    EXPECT_EQ(changing.sizeCalls, 1);
    // The next call asks again, and gets the next answer: 5 bytes are too short to be a movie.
    const tarvix_result shorter = Judge(source);
    EXPECT_EQ(changing.sizeCalls, 2);
    EXPECT_EQ(shorter.status, TARVIX_STATUS_UNPARSED);
    EXPECT_EQ(shorter.size, 5);

    // A size beyond the bytes the reader has: what lies past its end reads as nothing, as when a
    // file shrinks while it is read; the call still ends with an answer.
    TestReader overstated;
    overstated.bytes = &file;
    // The claim exceeds the data by 100000 bytes, and Read answers 0 for that stretch. The result
    // reports the claimed size, and running out of bytes is not taken for a failed read.
    overstated.sizes = {static_cast<int64_t>(file.size()) + 100000};
    const tarvix_reader overstatedCallbacks = overstated.Callbacks();
    tarvix_source_reader(&source, &overstatedCallbacks);
    const tarvix_result r = Judge(source);
    EXPECT_EQ(r.size, static_cast<int64_t>(file.size()) + 100000);
    EXPECT_NE(r.status, TARVIX_STATUS_UNREADABLE);
}

// Collects message and name pairs in the order they arrive. The strings are copied, so the checks
// do not depend on how long the callback's pointers stay valid.
struct Messages {
    std::vector<std::pair<std::string, std::string>> got;
    static void Log(void* user, const char* message, const char* name) {
        static_cast<Messages*>(user)->got.emplace_back(message, name);
    }
};

TEST(CApi, DiagnosticsReachTheCallersFunctionWithTheSourcesName) {
    // The first track has no track header before its media: the parser says so once.
    const Bytes file = Cat({Box("ftyp", {Str("isom"), U32(0), Str("mp41")}),
                            Movie({Mvhd(600, 0), Box("trak", {Mdia(Mdhd(1000, 0), "soun")})})});
    TempFile temp(file);
    // Compared as a whole, with the number in it, so a change to the parser's wording must be made
    // here too.
    const std::string message = "BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL";
    Messages messages;
    tarvix_options options{Messages::Log, &messages};
    tarvix_source source;
    tarvix_source_path(&source, temp.Path().c_str());
    Judge(source, &options);
    tarvix_source_memory(&source, file.data(), file.size());
    // No name has been set, so the diagnostics call this source "memory". The name given next
    // replaces it for the same bytes.
    Judge(source, &options);
    source.name = "track 7 of the archive";
    Judge(source, &options);
    // A UTF-16 path must come back to the log function as the same UTF-8 text as the plain path.
    const std::u16string path16 = temp.Path16();
    tarvix_source_path16(&source, reinterpret_cast<const TarvixPathChar*>(path16.c_str()));
    Judge(source, &options);
    // Fatal, because the lines below index four entries. It also shows that one judgement sends
    // exactly one message here.
    ASSERT_EQ(messages.got.size(), 4u);
    EXPECT_EQ(messages.got[0], std::make_pair(message, temp.Path()));
    EXPECT_EQ(messages.got[1], std::make_pair(message, std::string("memory")));
    EXPECT_EQ(messages.got[2], std::make_pair(message, std::string("track 7 of the archive")));
    EXPECT_EQ(messages.got[3], std::make_pair(message, temp.Path()));
}

TEST(CApi, WrongArgumentsAreRefusedAndTheResultStillFilled) {
    const Bytes file = SmallMovieFile();
    tarvix_result r;
    tarvix_source good;
    tarvix_source_memory(&good, file.data(), file.size());
    // With no result to fill, the error code is the only answer.
    EXPECT_EQ(tarvix_judge(&good, nullptr, nullptr), TARVIX_ERROR_ARGUMENT);

    const tarvix_reader noCallbacks{nullptr, nullptr, nullptr};
    std::vector<tarvix_source> bad(6);
    tarvix_source_path(&bad[0], nullptr);
    tarvix_source_path16(&bad[1], nullptr);
    // Null memory is refused only because the length is not zero; null with length 0 is an empty
    // file.
    tarvix_source_memory(&bad[2], nullptr, 10);
    tarvix_source_reader(&bad[3], &noCallbacks);
    tarvix_source_reader(&bad[4], nullptr);
    // Starts as a valid source in which only the kind is then spoiled, so nothing else can cause
    // the refusal.
    bad[5] = good;
    // A kind no source has, stored as a C caller would store any int in the field.
    const int unknownKind = 99;
    // The copy below must overwrite the whole field and nothing beyond it, which holds only while
    // the field has the size of an int.
    static_assert(sizeof unknownKind == sizeof bad[5].kind);
    std::memcpy(&bad[5].kind, &unknownKind, sizeof unknownKind);
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        // Done anew for each source, or the values left by the refusal before could pass for
        // values filled in by this one.
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_EQ(tarvix_judge(&bad[i], nullptr, &r), TARVIX_ERROR_ARGUMENT);
        EXPECT_EQ(r.status, TARVIX_STATUS_UNREADABLE);
        EXPECT_EQ(r.scheme_count, 0);
        EXPECT_STREQ(r.failure, "");
    }
    EXPECT_EQ(tarvix_judge(nullptr, nullptr, &r), TARVIX_ERROR_ARGUMENT);
    tarvix_source_path(nullptr, "x");  // nothing to fill: nothing happens
}

TEST(CApi, TextsForEveryStatusAndErrorAndTheVersion) {
    EXPECT_STREQ(tarvix_version(), TARVIX_VERSION);
    EXPECT_STREQ(tarvix_status_text(TARVIX_STATUS_PROTECTED), "protected");
    EXPECT_STREQ(tarvix_status_text(TARVIX_STATUS_CLEAR), "clear");
    EXPECT_STREQ(tarvix_status_text(TARVIX_STATUS_UNPARSED), "unparsed");
    EXPECT_STREQ(tarvix_status_text(TARVIX_STATUS_UNREADABLE), "unreadable");
    // A number outside the enumeration gets a text as well, whether it lies above the known values
    // or below zero.
    EXPECT_STREQ(tarvix_status_text(static_cast<tarvix_status>(4)), "invalid status");
    EXPECT_STREQ(tarvix_status_text(static_cast<tarvix_status>(-1)), "invalid status");
    const tarvix_error errors[] = {TARVIX_OK, TARVIX_ERROR_ARGUMENT, TARVIX_ERROR_MEMORY, TARVIX_ERROR_TOO_SMALL,
                                   TARVIX_ERROR_INTERNAL};
    std::vector<std::string> texts;
    for (tarvix_error e : errors) texts.push_back(tarvix_error_text(e));
    // Sorted first, because std::unique finds only neighbours that are equal. It returns the end
    // when there were none, so two codes that share a text fail the next line.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << "each code has a text of its own";
    EXPECT_STREQ(tarvix_error_text(TARVIX_ERROR_MEMORY), "out of memory");
    EXPECT_STREQ(tarvix_error_text(static_cast<tarvix_error>(77)), "invalid error code");
}

TEST(CApi, CallsFromManyThreadsGiveTheSequentialAnswers) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    std::vector<Bytes> files;
    std::vector<std::string> expected;
    for (const auto& item : fs::directory_iterator(CorpusDir())) {
        if (!item.is_regular_file() || item.path().extension() == ".md" || item.path().extension() == ".tsv") continue;
        files.push_back(ReadAll(item.path().string()));
        tarvix_source source;
        // This source points into the newest entry and is used before the vector grows again. The
        // threads make their own sources once the list is complete.
        tarvix_source_memory(&source, files.back().data(), files.back().size());
        expected.push_back(Describe(Judge(source)));
    }
    // One slot for each thread, so no two threads write to the same element and no lock is needed.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it; the vectors are shared by
        // reference and must outlive the join.
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < files.size(); ++k) {
                // Threads start at different files, so different files are judged at the same
                // time. With 10 files, thread 1 starts at 7 and thread 2 at 14 % 10 = 4, and each
                // still visits all of them once. With no files the loop body, and so the division
                // by zero, is never reached.
                const size_t i = (k + static_cast<size_t>(t) * 7) % files.size();
                tarvix_source source;
                tarvix_source_memory(&source, files[i].data(), files[i].size());
                tarvix_result r;
                // The result is described only if the call succeeded, since otherwise the strings
                // in it are not what is being compared.
                if (tarvix_judge(&source, &kQuiet, &r) != TARVIX_OK || Describe(r) != expected[i]) mismatches[t] += 1;
            }
        });
    }
    // The counters may be read only after the joins, which also make the threads' writes visible
    // here.
    for (std::thread& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
