#pragma once
// What every tarvix command shares: exit codes, argument splitting, messages on standard error
// and the writing of standard output. The commands reach the library through its public header
// alone, as any host program does.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr int kExitOk = 0;
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

// The four statuses and the verdict, as every command's help explains them (a string literal, to
// be joined with the rest of a help text).
#define TARVIX_STATUS_HELP                                                                        \
    "Statuses:\n"                                                                                 \
    "  protected   a video or sound track has a protected sample entry, whatever the scheme\n"    \
    "              (drms, cenc, cbcs, ...; unknown where an entry names none)\n"                  \
    "  clear       the file parsed and no video or sound track is protected\n"                    \
    "  unparsed    the file's box structure did not parse; schemes the protection report could\n" \
    "              still read are listed beside it\n"                                             \
    "  unreadable  the file could not be opened or read; the system's reason is given\n"          \
    "A line is the status, a tab, the path, and for a file with schemes a tab and its schemes,\n" \
    "comma-separated. The verdict (JSON \"verdict\") is the library's JudgeMP4HaveDRM answer:\n"  \
    "1 only for 'drms', so a file protected by another scheme, or one that did not parse,\n"      \
    "has verdict 0.\n"

// Takes the character classes of the user's locale, so that texts of files are converted from
// the user's encoding; under the C or POSIX locale (cron, systemd, an empty environment), UTF-8.
// Numbers keep their C form.
void UseTextLocale();

// With --exit-protected: the exit status when some file is protected (and none failed).
constexpr int kExitProtected = 3;

// The --exit-protected option and the exit statuses, as the help of every command over files
// ends (a string literal).
#define TARVIX_EXIT_HELP                                                                           \
    "  --exit-protected\n"                                                                         \
    "            exit with status 3 when some file is protected (for scripts to gate on)\n"        \
    "\n"                                                                                           \
    "Exit status: 0 when every file could be read, 1 when some could not (or the output could\n"   \
    "not be written), 2 on a usage error, 3 with --exit-protected when every file could be read\n" \
    "and some file is protected.\n"

// Prints "tarvix: MESSAGE" and "Try 'tarvix COMMAND --help' ..." (no COMMAND when null) to
// standard error; returns kExitUsage. MESSAGE may quote arguments: its control characters are
// escaped.
int UsageError(const std::string& message, const char* command);

// The arguments from index `first` with bundled short options split up: "-qj4" becomes "-q",
// "-j4" when q is one of `flags` and j one of `valued` (which takes the rest, or the next
// argument). Arguments after "--", long options and words are kept as they are; a bundle with a
// letter of neither kind is kept whole, for the caller to refuse.
std::vector<std::string> SplitShortOptions(int argc, char** argv, int first, const char* flags, const char* valued);

// Splits arguments from index `first` into options and files; "--" ends the options.
void SplitArgs(int argc, char** argv, int first, std::vector<std::string>& options, std::vector<std::string>& files);
bool HasHelp(const std::vector<std::string>& options);

// The options of a command that takes files: --json and --exit-protected.
struct FileCommandArgs {
    bool json = false;
    bool exitProtected = false;
    std::vector<std::string> files;
};
// Fills `args` from argv[2...]. Returns -1 to go on, else the status to exit with (the help was
// shown, or an unknown option is a usage error).
int ParseFileCommandArgs(int argc, char** argv, const char* command, const char* help, FileCommandArgs& args);
// The exit status of a command over files: `status` when it is not 0 (a file could not be read),
// else kExitProtected when asked for and some file was protected, else 0.
int ExitStatusFor(int status, bool anyProtected, bool exitProtected);

// `text` as the tool writes names into a line (tarvix_escape_line): control characters, bytes
// that are not UTF-8 and backslashes escaped, so that it stays one line.
std::string EscapedForLine(std::string_view text);
// "tarvix: PATH: REASON" on standard error, the path escaped so that it stays one line.
void ReportFailure(const std::string& path, const char* reason);
// The text of a block the library allocated (an _alloc call's), which is then freed.
std::string TakeText(char* block, size_t length);

// Run once when a command has finished, whatever it was: standard output is flushed and closed,
// and a write that failed anywhere in the command (a full disk, a closed standard output) is
// reported as "tarvix: write error: REASON" and turns `status` into kExitFileError.
int FinishStandardOutput(int status);
// Writes `text` to standard output (buffered, or to a Windows console at once); a failure is
// kept for FinishStandardOutput.
bool WriteStandardOutput(std::string_view text);
// Writes `text` to standard output and flushes it now (for output that must be seen as it is made);
// false when that fails. The first failure's reason is kept for FinishStandardOutput, which would
// otherwise only see that the stream failed. Safe from several threads.
bool WriteStandardOutputNow(const std::string& text);
