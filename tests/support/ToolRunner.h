#pragma once
// Runs the command-line tool and captures what it prints.
#include <sys/wait.h>
#include <cstdio>
#include <string>
#include "TestFiles.h"

// For a test outside the tool_*_test.cpp files that runs the tool: skips when it is not built.
#define TARVIX_SKIP_WITHOUT_TOOL() \
    if (!*TARVIX_TOOL_PATH) GTEST_SKIP() << "the command-line tool is not built (TARVIX_BUILD_TOOL=OFF)"

namespace bb {

struct ToolRun {
    int status = -1;  // exit status
    std::string out;
    std::string err;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `environment` is prepended to the command line, e.g. "LC_ALL=C.UTF-8".
inline ToolRun RunTool(const std::string& args, const std::string& environment = "") {
    ToolRun run;
    std::string errPath = TempDir() + "/tarvix-tool-stderr-" + std::to_string(getpid());
    std::string command = (environment.empty() ? "" : environment + " ") + ShellQuote(TARVIX_TOOL_PATH) + " " + args +
                          " 2>" + ShellQuote(errPath);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (FILE* err = std::fopen(errPath.c_str(), "rb")) {
        while ((n = fread(buf, 1, sizeof buf, err)) > 0) run.err.append(buf, n);
        std::fclose(err);
    }
    std::remove(errPath.c_str());
    return run;
}

}  // namespace bb
