// The C API's JSON and text forms: every kind of source gives the bytes the tool prints, into the
// caller's buffer or a block of the library's own, and a buffer too small is said so with the
// length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "Corpus.h"
#include "MovieBoxes.h"
#include "TestFiles.h"
#include "ToolRunner.h"
#include "Utf.h"
#include "tarvix.h"

using namespace bb;

namespace {

namespace fs = std::filesystem;

using JsonCall = tarvix_error (*)(const tarvix_source*, const tarvix_options*, char**, size_t*, tarvix_result*);
using JsonIntoCall = tarvix_error (*)(const tarvix_source*, const tarvix_options*, char*, size_t, size_t*,
                                      tarvix_result*);

// One row ties the tool's command to the two library calls that must print the same, so the tests
// can run over the rows without knowing the forms apart.
struct Form {
    const char* command;  // the tool's command and options that print the same
    JsonCall alloc;
    JsonIntoCall into;
    bool json;                   // one JSON object, which the tool ends with a newline
    const char* unreadableMark;  // what the form says of a file that cannot be opened
};
// The order matters: tests pick rows by index, 0 and 1 for the two JSON forms, and the references
// below take 2 and 3 for the text forms.
const Form kForms[] = {
    {"protection --json", tarvix_protection_json_alloc, tarvix_protection_json, true, "\"status\": \"unreadable\""},
    {"inspect --json", tarvix_inspect_json_alloc, tarvix_inspect_json, true, "\"status\": \"unreadable\""},
    {"protection", tarvix_protection_text_alloc, tarvix_protection_text, false,
     "unreadable\t/nonexistent/tarvix/file.mp4\tNo such file or directory\n"},
    {"inspect", tarvix_inspect_text_alloc, tarvix_inspect_text, false,
     "/nonexistent/tarvix/file.mp4\n  status:  unreadable\n"},
};
const Form& kProtectionText = kForms[2];
const Form& kInspectText = kForms[3];

void Drop(void*, const char*, const char*) {}
const tarvix_options kQuiet{Drop, nullptr};

// The text of one call, both ways; they must agree.
std::string TextOf(const Form& form, const tarvix_source& source, const tarvix_options* options = &kQuiet) {
    // Starts as null so that a call that fails without setting it can be told from one that
    // delivered a block. The source is judged twice in this function, so a log function in
    // `options` gets its messages twice.
    char* text = nullptr;
    size_t length = 0;
    EXPECT_EQ(form.alloc(&source, options, &text, &length, nullptr), TARVIX_OK);
    std::string allocated = text ? std::string(text, length) : std::string();
    // Equal only if the block ends with a 0 and has none inside; a zero byte in the text would
    // make strlen stop early.
    EXPECT_EQ(text ? std::strlen(text) : 0, length);
    // The text has been copied by now. The block belongs to the library and goes back through its
    // own function, not through free or delete.
    tarvix_free(text);
    // The length leaves out the closing 0, hence the extra byte. The filling is not zero, so the 0
    // that ends the string below must come from the call.
    std::vector<char> buffer(length + 1, 'x');
    size_t again = 0;
    EXPECT_EQ(form.into(&source, options, buffer.data(), buffer.size(), &again, nullptr), TARVIX_OK);
    EXPECT_EQ(again, length);
    EXPECT_EQ(std::string(buffer.data()), allocated);
    return allocated;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PieceReader {
    const Bytes* bytes;
    // Answers with at most 5 bytes a call, so a longer read has to be put together from several.
    // Past the end it answers 0, before the subtraction below could wrap.
    static int64_t Read(void* user, void* buffer, size_t count, uint64_t offset) {
        const Bytes& b = *static_cast<PieceReader*>(user)->bytes;
        if (offset >= b.size()) return 0;
        // The smallest of the request, what is left and 5. Over 12 bytes, a caller that keeps
        // asking for the rest gets 5, 5 and 2.
        const size_t n = std::min<size_t>({count, b.size() - static_cast<size_t>(offset), 5});
        std::memcpy(buffer, b.data() + offset, n);
        return static_cast<int64_t>(n);
    }
    static int64_t Size(void* user) { return static_cast<int64_t>(static_cast<PieceReader*>(user)->bytes->size()); }
};

TEST(CApiJson, EveryKindOfSourceGivesTheToolsLinesOnTheCorpus) {
    TARVIX_SKIP_WITHOUT_TOOL();
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << NoCorpusMessage();
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(CorpusDir())) {
        const std::string extension = item.path().extension().string();
        if (item.is_regular_file() && extension != ".md" && extension != ".tsv") files.push_back(item.path().string());
    }
    // Directory order is unspecified. The sorted list is used both for the command line and for
    // the loop below, so the two outputs line up file by file.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    std::string arguments;
    // Quoted for the shell, as a file name may hold spaces; the leading space parts it from the
    // command or the name before.
    for (const std::string& f : files) arguments += " " + ShellQuote(f);
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.command);
        // One run prints all the files, so the comparison also covers what stands between one
        // file's output and the next.
        const ToolRun run = RunTool(std::string(form.command) + arguments);
        ASSERT_FALSE(run.out.empty()) << run.err;
        // What the tool printed for all the files, made again from each kind of source in turn.
        std::string fromSource[5];
        for (const std::string& path : files) {
            SCOPED_TRACE(path);
            const Bytes bytes = ReadAll(path);
            const std::u16string path16 = Utf8ToUtf16(path);
            const int fd = open(path.c_str(), O_RDONLY);
            // The reader's table points at `pieces`, which points at `bytes`, so all three live
            // until the inner loop below has finished.
            PieceReader pieces{&bytes};
            const tarvix_reader reader{PieceReader::Read, PieceReader::Size, &pieces};
            tarvix_source sources[5];
            tarvix_source_path(&sources[0], path.c_str());
            tarvix_source_path16(&sources[1], reinterpret_cast<const TarvixPathChar*>(path16.c_str()));
            tarvix_source_file(&sources[2], fd);
            tarvix_source_memory(&sources[3], bytes.data(), bytes.size());
            tarvix_source_reader(&sources[4], &reader);
            for (int k = 0; k < 5; ++k) {
                // Without this, the sources that have no path would be printed under another name,
                // such as "memory", and could not match the tool's output.
                sources[k].name = path.c_str();  // what the tool writes as the path
                // The tool ends a JSON object with a newline that the library's text lacks. The
                // text forms already bring their own.
                fromSource[k] += TextOf(form, sources[k]) + (form.json ? "\n" : "");
            }
            close(fd);
        }
        for (int k = 0; k < 5; ++k) EXPECT_EQ(fromSource[k], run.out) << "source " << k;
    }
}

Bytes TracklessHeaderFile() {
    // The first track has no track header before its media: the parser sends its one message.
    return Cat({Box("ftyp", {Str("isom"), U32(0), Str("mp41")}),
                Movie({Mvhd(600, 0), Box("trak", {Mdia(Mdhd(1000, 0), "soun")})})});
}

TEST(CApiJson, TheSourcesNameIsThePathAndTheModelKeepsTheDiagnostics) {
    const Bytes file = TracklessHeaderFile();
    tarvix_source source;
    tarvix_source_memory(&source, file.data(), file.size());
    const std::string protection = TextOf(kForms[0], source);
    EXPECT_NE(protection.find("\"path\": \"memory\", \"status\": \"unparsed\""), std::string::npos) << protection;
    // The literal is split because a hex escape takes in as many hex digits as follow, and the c
    // of "ck" is one. The name holds a two-byte UTF-8 letter, which must stay as it is, and a
    // newline, which must come back as a backslash and an n.
    source.name =
        "tr\xC3\xA4"
        "ck\n1";
    EXPECT_NE(TextOf(kForms[0], source)
                  .find("\"path\": \"tr\xC3\xA4"
                        "ck\\n1\""),
              std::string::npos);

    struct Got {
        int messages = 0;
        static void Log(void* user, const char*, const char*) { static_cast<Got*>(user)->messages += 1; }
    } got;
    const tarvix_options counting{Got::Log, &got};
    // Asking for the log does not take the diagnostics away from the caller: they reach the
    // function and stand in the model as well.
    const std::string model = TextOf(kForms[1], source, &counting);
    EXPECT_NE(model.find("\"log\": [\"BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL\"]"),
              std::string::npos)
        << model;
    EXPECT_EQ(got.messages, 2);  // once for each of the two ways
    // Without a log function the model still holds them.
    EXPECT_NE(TextOf(kForms[1], source, nullptr).find("\"log\": [\"BoxTRAK"), std::string::npos);

    // The text forms escape the name, so that it stays one line; the model's text ends with the
    // diagnostics, and the report's has none.
    got.messages = 0;
    const std::string report = TextOf(kProtectionText, source, &counting);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(report.rfind("unparsed\ttr\xC3\xA4"
                           "ck\\n1\n",
                           0),
              0u)
        << report;
    EXPECT_EQ(report.find("BoxTRAK"), std::string::npos) << report;
    const std::string modelText = TextOf(kInspectText, source, nullptr);
    EXPECT_EQ(modelText.rfind("tr\xC3\xA4"
                              "ck\\n1\n  status:  unparsed\n",
                              0),
              0u)
        << modelText;
    const std::string logLines =
        "  log:\n    BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL\n";
    // Fatal, because the subtraction below would wrap if the text were shorter than the part
    // looked for.
    ASSERT_GE(modelText.size(), logLines.size());
    EXPECT_EQ(modelText.substr(modelText.size() - logLines.size()), logLines) << modelText;
}

TEST(CApiJson, ABufferTooSmallIsRefusedWithTheLengthItNeeds) {
    const Bytes file = TracklessHeaderFile();
    tarvix_source source;
    tarvix_source_memory(&source, file.data(), file.size());
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.command);
        const std::string whole = TextOf(form, source);
        // A stale value that the call has to overwrite even though it fails.
        size_t length = 7;
        tarvix_result result;
        // Null with a capacity of 0 is the way to ask for the length. It counts as too small, not
        // as a wrong argument, and the result is filled too.
        EXPECT_EQ(form.into(&source, &kQuiet, nullptr, 0, &length, &result), TARVIX_ERROR_TOO_SMALL);
        EXPECT_EQ(length, whole.size());
        EXPECT_EQ(result.status, TARVIX_STATUS_UNPARSED);  // judged all the same
        std::vector<char> exact(whole.size(), 'x');        // no room for the 0
        // The room needed is the length plus 1. A buffer of exactly the length is refused, and its
        // first byte becomes 0, so that it reads as an empty string and not as a cut-off text.
        EXPECT_EQ(form.into(&source, &kQuiet, exact.data(), exact.size(), &length, nullptr), TARVIX_ERROR_TOO_SMALL);
        EXPECT_EQ(exact[0], '\0');
        exact.push_back('x');
        // The one byte added above is enough to turn the refusal into success.
        EXPECT_EQ(form.into(&source, &kQuiet, exact.data(), exact.size(), &length, nullptr), TARVIX_OK);
        EXPECT_EQ(std::string(exact.data()), whole);

        char small[4];
        // A capacity of 0 is too small with a real pointer as well, while null with a capacity of
        // 10 contradicts itself and is a wrong argument.
        EXPECT_EQ(form.into(&source, &kQuiet, small, 0, &length, nullptr), TARVIX_ERROR_TOO_SMALL);
        EXPECT_EQ(form.into(&source, &kQuiet, nullptr, 10, &length, nullptr), TARVIX_ERROR_ARGUMENT);
        EXPECT_EQ(form.into(&source, &kQuiet, small, sizeof small, nullptr, nullptr), TARVIX_ERROR_ARGUMENT);
        // Any address that is not null will do: it is never freed or read through, and only serves
        // to show that the refused call sets the pointer back to null.
        char* text = reinterpret_cast<char*>(small);
        EXPECT_EQ(form.alloc(&source, &kQuiet, nullptr, &length, nullptr), TARVIX_ERROR_ARGUMENT);
        // Comes last, since the two checks below look at what this call leaves in `text` and
        // `length`.
        EXPECT_EQ(form.alloc(nullptr, &kQuiet, &text, &length, nullptr), TARVIX_ERROR_ARGUMENT);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
    }
    // Null is accepted, so a caller can free without a check after a refused call.
    tarvix_free(nullptr);
}

TEST(CApiJson, AnUnreadableSourceSaysSoInTheResultAndTheJson) {
    tarvix_source source;
    tarvix_source_path(&source, "/nonexistent/tarvix/file.mp4");
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.command);
        char* text = nullptr;
        size_t length = 0;
        tarvix_result result;
        // An unreadable source still gives a text, so the call succeeds and the failure shows in
        // the result and in the text. Fatal, because the block is read below.
        ASSERT_EQ(form.alloc(&source, &kQuiet, &text, &length, &result), TARVIX_OK);
        EXPECT_EQ(result.status, TARVIX_STATUS_UNREADABLE);
        // No size is known for a file that could not be opened, and -1 keeps that apart from an
        // empty file, whose size is 0.
        EXPECT_EQ(result.size, -1);
        EXPECT_EQ(result.error, ENOENT);
        // Copied with its length before the block is freed, so the failure message can still print
        // it.
        const std::string written(text, length);
        tarvix_free(text);
        EXPECT_NE(written.find(form.unreadableMark), std::string::npos) << written;
    }
}

}  // namespace
