// Where the one diagnostic goes by default on POSIX: standard error, nowhere with TARVIX_LOG=off, or
// appended to the file TARVIX_LOG names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include "BoxBuilder.h"
#include "MovieBoxes.h"
#include "TestFiles.h"
#include "tarvix.h"

using namespace bb;

namespace {

const std::string kLine = "BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL\n";

// A movie whose first track has no track header: judging it sends the message once.
Bytes TrackWithoutHeader() {
    return Cat(
        {Ftyp("isom", {"isom"}), Movie({Mvhd(600, 0), Box("trak", {Mdia(Mdhd(1000, 0), "soun")}), Track(1, "soun")})});
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets TARVIX_LOG (or unsets it for null) while it lives.
class LogSetting {
public:
    explicit LogSetting(const char* value) {
        if (const char* old = std::getenv("TARVIX_LOG")) saved = old, hadValue = true;
        if (value) {
            setenv("TARVIX_LOG", value, 1);
        } else {
            unsetenv("TARVIX_LOG");
        }
    }
    ~LogSetting() {
        if (hadValue) {
            setenv("TARVIX_LOG", saved.c_str(), 1);
        } else {
            unsetenv("TARVIX_LOG");
        }
    }

private:
    std::string saved;
    bool hadValue = false;
};

TEST(DefaultLog, TheEnvironmentSilencesOrRedirectsTheMessage) {
    TempFile movie(TrackWithoutHeader());
    const std::string dir = TempDir() + "/tarvix-log-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/judge.log";
    const std::string target = dir + "/target.log";
    const std::string link = dir + "/link.log";
    const std::string fifo = dir + "/fifo.log";
    const std::string inMissingFolder = dir + "/none/x.log";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(target, Str("kept\n"));
    struct Case {
        const char* what;
        const char* value;     // null: unset
        std::string toStderr;  // what one judge writes to standard error
        std::string file;      // the file that receives the line, if any
        std::string before;    // its contents before
    } cases[] = {
        {"unset", nullptr, kLine, "", ""},
        {"empty", "", kLine, "", ""},
        {"off", "off", "", "", ""},
        {"a new file", file.c_str(), "", file, ""},
        {"the same file again: appended", file.c_str(), "", file, kLine},
        {"a symbolic link is not followed", link.c_str(), kLine, "", ""},
        {"a folder cannot be a log", dir.c_str(), kLine, "", ""},
        {"a file in a missing folder", inMissingFolder.c_str(), kLine, "", ""},
        {"a FIFO without a reader is not waited on", fifo.c_str(), kLine, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogSetting setting(c.value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(JudgeMP4HaveDRM(movie.Path16().c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.toStderr);
        if (!c.file.empty()) {
            EXPECT_EQ(ReadAll(c.file), c.before + kLine);
        }
    }
    EXPECT_EQ(ReadAll(target), "kept\n");  // the link's target is untouched
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log is created for its owner only";
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
