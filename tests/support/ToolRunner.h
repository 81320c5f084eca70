#pragma once
// Runs the command-line tool and captures what it prints.
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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

// When TARVIX_JSON_CAPTURE_DIR is set (CTest sets it for the suite), the output of every run of
// judge, scan, protection or inspect with --json is kept there as COMMAND.PID.N.jsonl, and the
// suite's last test checks each of its lines against the command's JSON Schema.
inline void KeepJsonLines(const std::string& args, const std::string& out) {
    const char* dir = std::getenv("TARVIX_JSON_CAPTURE_DIR");
    if (!dir || !*dir || out.empty()) return;
    std::istringstream words(args);
    std::string command, word;
    words >> command;
    if (command != "judge" && command != "scan" && command != "protection" && command != "inspect") return;
    bool json = false;
    while (words >> word) json = json || word == "--json";
    if (!json) return;
    static int runs = 0;
    mkdir(dir, 0700);
    const std::string path =
        std::string(dir) + "/" + command + "." + std::to_string(getpid()) + "." + std::to_string(runs++) + ".jsonl";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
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
    KeepJsonLines(args, run.out);
    return run;
}

}  // namespace bb
