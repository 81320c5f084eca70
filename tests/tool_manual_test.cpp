// The manual page keeps up with the tool: every command of the main help and every option of each
// command's help is described there.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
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
std::string Roff(const std::string& word) { return std::regex_replace(word, std::regex("-"), "\\-"); }

// The command names of the main help: the first word of each line of its "Commands:" block.
std::vector<std::string> Commands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help.substr(help.find("Commands:")));
    std::string line;
    std::getline(lines, line);
    std::smatch m;
    while (std::getline(lines, line) && !line.empty()) {
        if (std::regex_search(line, m, std::regex("^  ([a-z]+)"))) names.push_back(m[1]);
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
        const std::regex option("(^|[ \\[,])(--?[a-z][a-z0-9-]*)");
        for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[2];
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
