#pragma once
#include <cstdint>
#include "FileIO.h"
#include "Log.h"

class ByteSource;
class Mp4StreamReader;
class ParseContext;
class BoxFTYP;
class BoxMOOV;
class BoxMOOF;
class FailureTrace;
struct BoxHeader;
enum class ChildResult;

// Owns everything one judged file needs: the reader, the parse context and the top-level boxes.
class Mp4FileParser {
public:
    // Reasons the walk ends with.
    enum Reason : int32_t {
        kOk = 0,
        kUnreadable = 1,    // cannot be opened, or shorter than 20 bytes
        kBadFileType = 3,   // the first box is ftyp and does not parse
        kBoxFailed = 10,    // a movie or fragment box does not parse
        kNotAMovie = 101,   // the first box is of a kind a media file cannot start with
        kNoMovieBox = 103,  // no movie box by the end of the file
    };

    Mp4FileParser() = default;
    ~Mp4FileParser();
    Mp4FileParser(const Mp4FileParser&) = delete;
    Mp4FileParser& operator=(const Mp4FileParser&) = delete;

    // Opens the file at a zero-terminated UTF-16 path and walks its top-level boxes.
    // Nonzero exactly when the walk ends with reason 0. What was parsed stays until Close.
    int ParseFile(const char16_t* path);
    // The same for a path in the system's own form: bytes on POSIX, UTF-8 on Windows. For the
    // tool, whose file names need not be valid UTF-8; the export keeps its UTF-16 path.
    int ParseFileNative(const char* path, const OpenOptions& options = {});
    // The same for bytes from any source (a file opened by the caller, memory, a host's reader),
    // which must stay alive until Close. A source that cannot tell its size is unreadable.
    int ParseSource(ByteSource* source);
    // Releases the reader, the context and every box. Safe to call again.
    void Close();

    // For inspection: the reason of the last walk (-1 before any), and the errno of a failed open.
    int32_t LastReason() const { return lastReason; }
    int LastOpenError() const { return openError; }

    Mp4StreamReader* reader = nullptr;
    ParseContext* context = nullptr;
    BoxFTYP* fileTypeBox = nullptr;
    BoxMOOV* movieBox = nullptr;
    // Movie fragment boxes that parsed. Each is merged into the movie's tracks and released at
    // once, so that a file of millions of fragments holds no more than its merged tables.
    uint64_t fragmentCount = 0;

    // For the tool and the tests: where the walk notes the path of boxes to its first failure,
    // cleared by each ParseFile. The export leaves it null, and then nothing is recorded.
    FailureTrace* failureTrace = nullptr;
    // Where the diagnostics of each parse go; by default, the process's log (see LogMessage).
    LogTarget log;
    // False for a caller that shows no parse model: the track records then count the entries of
    // their sound lists without keeping them (see ParseContext). The walk,
    // the budget and the verdict are the same either way.
    bool keepSoundLists = true;

private:
    template <typename From>
    [[nodiscard]] int ParseOpened(From from);
    [[nodiscard]] int32_t Walk();
    // Parses a moof, merges it into the movie's tracks, counts it and releases it.
    [[nodiscard]] ChildResult ParseFragment(const BoxHeader& box);
    int32_t lastReason = -1;
    int openError = 0;
    OpenOptions nativeOptions;  // of the ParseFileNative under way
};
