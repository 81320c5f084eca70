// The manual page keeps up with the tool: every command of the main help and every option of each
// command's help is described there.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "ToolRunner.h"

using namespace bb;

namespace {

std::string ManualPage() {
    std::ifstream in(TARVIX_MANUAL_PAGE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How the page writes a word in roff: each '-' as "\-".
std::string Roff(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsOptionChar(char c) { return IsLower(c) || (c >= '0' && c <= '9') || c == '-'; }

// The options a help text names: words that start with - or -- and a lower-case letter, standing at
// the start of a line or after a space, '[' or ','.
std::vector<std::string> Options(const std::string& help) {
    std::vector<std::string> names;
    for (size_t i = 0; i < help.size(); ++i) {
        if (help[i] != '-') continue;
        if (i > 0 && help[i - 1] != ' ' && help[i - 1] != '[' && help[i - 1] != ',' && help[i - 1] != '\n') continue;
        size_t j = i + 1;
        if (j < help.size() && help[j] == '-') ++j;
        if (j >= help.size() || !IsLower(help[j])) continue;
        while (j < help.size() && IsOptionChar(help[j])) ++j;
        names.push_back(help.substr(i, j - i));
        i = j - 1;
    }
    return names;
}

// The command names of the main help: the first word of each line of its "Commands:" block.
std::vector<std::string> Commands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help.substr(help.find("Commands:")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        if (line.rfind("  ", 0) != 0) continue;
        size_t end = 2;
        while (end < line.size() && IsLower(line[end])) ++end;
        if (end > 2) names.push_back(line.substr(2, end - 2));
    }
    return names;
}

TEST(ToolManual, DescribesEveryCommandAndOption) {
    const std::string page = ManualPage();
    ASSERT_FALSE(page.empty()) << TARVIX_MANUAL_PAGE;
    EXPECT_EQ(page.rfind(".TH TARVIX 1", 0), 0u);
    ToolRun main = RunTool("--help");
    ASSERT_EQ(main.status, 0);
    const std::vector<std::string> commands = Commands(main.out);
    ASSERT_GE(commands.size(), 2u) << main.out;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(page.find(".B tarvix " + command + "\n"), std::string::npos) << "not in the synopsis";
        EXPECT_NE(page.find(".BR " + command + " "), std::string::npos) << "no paragraph of its own";
        ToolRun help = RunTool(command + " --help");
        ASSERT_EQ(help.status, 0);
        for (const std::string& name : Options(help.out)) {
            EXPECT_NE(page.find(Roff(name)), std::string::npos) << name << " of " << command << " is not described";
        }
    }
    for (const char* option : {"--help", "--version"}) EXPECT_NE(page.find(Roff(option)), std::string::npos) << option;
}

TEST(ToolManual, RendersWithoutWarnings) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
    const std::string errors = TempDir() + "/tarvix-manual-" + std::to_string(getpid());
    const std::string command = "groff -man -ww -z " + ShellQuote(TARVIX_MANUAL_PAGE) + " 2>" + ShellQuote(errors);
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "");
    std::remove(errors.c_str());
}

}  // namespace
