#pragma once
// A folder tree of its own for the scan's tests, and the library tree they share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "BoxBuilder.h"
#include "SampleFiles.h"
#include "TestFiles.h"
#include "ToolRunner.h"

namespace bb {

// A folder tree of its own under the temporary directory, removed with everything in it.
class Tree {
public:
    Tree() {
        std::string templ = TempDir() + "/tarvix-scan-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) root = buf.data();
    }
    ~Tree() {
        if (!root.empty()) std::system(("chmod -R u+rwx " + ShellQuote(root) + "; rm -rf " + ShellQuote(root)).c_str());
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    std::string Dir(const std::string& rel) const {
        std::string full = root + "/" + rel;
        mkdir(full.c_str(), 0755);
        return full;
    }
    std::string File(const std::string& rel, const Bytes& bytes) const {
        std::string full = root + "/" + rel;
        WriteBytes(full, bytes);
        return full;
    }
    std::string Link(const std::string& rel, const std::string& target) const {
        std::string full = root + "/" + rel;
        EXPECT_EQ(symlink(target.c_str(), full.c_str()), 0) << full;
        return full;
    }
    std::string Fifo(const std::string& rel) const {
        std::string full = root + "/" + rel;
        EXPECT_EQ(mkfifo(full.c_str(), 0600), 0) << full;
        return full;
    }
    const std::string& Root() const { return root; }

private:
    std::string root;
};

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The library tree the tests share:
//   a/.hidden.m4a  a/b/broken.m4a  a/b/deep.mov  a/b/loop -> ..  a/clear.mp4  a/notes.txt  a/song.M4A
//   c/caf\xE9.m4a  c/dangling.mp4 -> nowhere  c/dir.mp4/inner.m4v  c/fake.mp4  c/link.mp4 -> ../a/clear.mp4
//   c/pipe.mp4 (FIFO)  c/plain-pipe (FIFO)  c/tab<TAB>name.m4a
inline void BuildLibrary(const Tree& t) {
    t.Dir("a");
    t.Dir("a/b");
    t.Dir("c");
    t.Dir("c/dir.mp4");
    t.File("a/.hidden.m4a", ProtectedAudioFile());
    t.File("a/b/broken.m4a", BrokenProtectedAudioFile());
    t.File("a/b/deep.mov", QuickTimeTwosFile());
    t.Link("a/b/loop", "..");
    t.File("a/clear.mp4", ClearVideoFile());
    t.File("a/notes.txt", Text("a text file that is not a movie at all\n"));
    t.File("a/song.M4A", ProtectedAudioFile());
    t.File("c/caf\xE9.m4a", ProtectedAudioFile());
    t.Link("c/dangling.mp4", "nowhere.mp4");
    t.File("c/dir.mp4/inner.m4v", ClearVideoFile());
    t.File("c/fake.mp4", Text("not a movie, but named like one\n"));
    t.Link("c/link.mp4", "../a/clear.mp4");
    t.Fifo("c/pipe.mp4");
    t.Fifo("c/plain-pipe");
    t.File("c/tab\tname.m4a", ClearAudioFile());
}

}  // namespace bb
