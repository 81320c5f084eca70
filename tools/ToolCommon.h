#pragma once
// What every tarvix command shares: exit codes, argument splitting, the parse of one file and the
// collection of the parser's diagnostics.
#include <string>
#include <vector>

class Mp4FileParser;

constexpr int kExitOk = 0;
constexpr int kExitFileError = 1;
constexpr int kExitUsage = 2;

// Prints "tarvix: MESSAGE", a blank line and the help text to standard error; returns kExitUsage.
int UsageError(const std::string& message, const char* help);

// Splits arguments from index `first` into options and files; "--" ends the options.
void SplitArgs(int argc, char** argv, int first, std::vector<std::string>& options,
               std::vector<std::string>& files);
bool HasHelp(const std::vector<std::string>& options);

struct Outcome {
    bool opened = false;
    int openError = 0;
    int parsed = 0;
    int verdict = 0;
};

// Parses the file at a UTF-8 path with `parser`, which keeps what it read until its Close.
Outcome ParseOne(Mp4FileParser& parser, const std::string& path);
void ReportOpenFailure(const std::string& path, int error);

// Diagnostics sent by the parser go into `log` while it is set; with none set they are dropped.
void CollectLogInto(std::vector<std::string>* log);
void InstallLogSink();
