// Windows paths and listings as the walk sees them: every full path in the form the system opens at
// any length, parents that stop at the root, links told apart from other reparse points, and
// names in the order every other system lists them.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "WinNames.h"

namespace {

// Shared by the two path tests below: in goes to the function under test and out is the exact
// string it must return. The text in what only labels a failure.
struct PathCase {
    const char* what;
    std::u16string in;
    std::u16string out;
};

TEST(WinNames, FullPathsTakeTheLongForm) {
    const PathCase cases[] = {
        {"drive path", u"C:\\Music\\a.m4a", u"\\\\?\\C:\\Music\\a.m4a"},
        {"drive root", u"D:\\", u"\\\\?\\D:\\"},
        {"lower-case drive", u"c:\\x", u"\\\\?\\c:\\x"},
        {"network share", u"\\\\server\\share\\Music", u"\\\\?\\UNC\\server\\share\\Music"},
        {"already long", u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
        {"already long network", u"\\\\?\\UNC\\s\\h\\x", u"\\\\?\\UNC\\s\\h\\x"},
        {"device path kept", u"\\\\.\\pipe\\list", u"\\\\.\\pipe\\list"},
        {"relative kept for the system to refuse", u"Music\\a.m4a", u"Music\\a.m4a"},
        {"drive-relative kept", u"C:x", u"C:x"},
        {"empty", u"", u""},
        {"trailing dot kept", u"C:\\a.", u"\\\\?\\C:\\a."},
    };
    for (const PathCase& c : cases) EXPECT_EQ(LongPathForm(c.in), c.out) << c.what;
}

TEST(WinNames, JoinPutsOneBackslashBetween) {
    EXPECT_EQ(JoinLongPath(u"\\\\?\\C:\\Music", u"B\u00F6rk"), u"\\\\?\\C:\\Music\\B\u00F6rk");
    EXPECT_EQ(JoinLongPath(u"\\\\?\\C:\\", u"Music"), u"\\\\?\\C:\\Music");
    EXPECT_EQ(JoinLongPath(u"\\\\?\\C:\\Music", u"*"), u"\\\\?\\C:\\Music\\*");
}

// The two kinds of root end differently: a drive keeps its backslash, since \\?\C: alone names the
// volume and not its top folder, while a share ends after its second name. A root is its own
// parent, so a caller that climbs has to stop once the path no longer changes.
TEST(WinNames, ParentsStopAtTheRoot) {
    const PathCase cases[] = {
        {"one level", u"\\\\?\\C:\\Music\\Album", u"\\\\?\\C:\\Music"},
        {"to the drive's root", u"\\\\?\\C:\\Music", u"\\\\?\\C:\\"},
        {"the root is its own", u"\\\\?\\C:\\", u"\\\\?\\C:\\"},
        {"trailing backslash", u"\\\\?\\C:\\Music\\Album\\", u"\\\\?\\C:\\Music"},
        {"network one level", u"\\\\?\\UNC\\srv\\share\\Music\\Album", u"\\\\?\\UNC\\srv\\share\\Music"},
        {"to the share", u"\\\\?\\UNC\\srv\\share\\Music", u"\\\\?\\UNC\\srv\\share"},
        {"the share is its own", u"\\\\?\\UNC\\srv\\share", u"\\\\?\\UNC\\srv\\share"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(ParentOfLongPath(c.in), c.out) << c.what;
}

// Both link tags, 0xA000000C and 0xA0000003, have bit 0x20000000 set, Windows' mark for a reparse
// point that stands for another name. 0x9000001A and 0x80000013 lack it, so those entries stay
// ordinary files and folders. A reparse point whose tag is 0 counts as a link.
TEST(WinNames, OnlyReparsePointsThatNameAnotherPlaceAreLinks) {
    constexpr uint32_t kTagSymlink = 0xA000000Cu;
    constexpr uint32_t kTagMountPoint = 0xA0000003u;  // a junction
    constexpr uint32_t kTagCloudFile = 0x9000001Au;
    constexpr uint32_t kTagDeduplicated = 0x80000013u;
    constexpr uint32_t kAttributeArchive = 0x20u;
    struct KindCase {
        const char* what;
        uint32_t attributes;
        uint32_t tag;
        EntryKind kind;
    };
    const KindCase cases[] = {
        {"file", kAttributeArchive, 0, EntryKind::kFile},
        {"directory", kAttributeDirectory, 0, EntryKind::kDirectory},
        {"symbolic link to a file", kAttributeReparsePoint, kTagSymlink, EntryKind::kLink},
        {"symbolic link to a directory", kAttributeReparsePoint | kAttributeDirectory, kTagSymlink, EntryKind::kLink},
        {"junction", kAttributeReparsePoint | kAttributeDirectory, kTagMountPoint, EntryKind::kLink},
        {"cloud file placeholder", kAttributeReparsePoint | kAttributeArchive, kTagCloudFile, EntryKind::kFile},
        {"cloud folder", kAttributeReparsePoint | kAttributeDirectory, kTagCloudFile, EntryKind::kDirectory},
        {"deduplicated file", kAttributeReparsePoint, kTagDeduplicated, EntryKind::kFile},
        {"tag without the attribute is no reparse point", kAttributeArchive, kTagSymlink, EntryKind::kFile},
        {"reparse point listed without its tag (Wine's symbolic links)", kAttributeReparsePoint | kAttributeDirectory,
         0, EntryKind::kLink},
        {"device", kAttributeDevice, 0, EntryKind::kOther},
    };
    for (const KindCase& c : cases) EXPECT_EQ(KindOfListedEntry(c.attributes, c.tag), c.kind) << c.what;
}

TEST(WinNames, NamesSortByTheirUtf8Bytes) {
    // As UTF-16 units the note (a surrogate pair, D83C DFB5) sorts before the fullwidth tilde
    // (FF5E); as UTF-8 bytes (F0 ... against EF ...) after it, as on every other system.
    std::vector<DirectoryEntry> entries = {
        {"\xF0\x9F\x8E\xB5.m4a", EntryKind::kFile},  // U+1F3B5
        {"\xEF\xBD\x9E.m4a", EntryKind::kFile},      // U+FF5E
        {"b.m4a", EntryKind::kFile},
        {"B.m4a", EntryKind::kFile},
        {"Bj\xC3\xB6rk", EntryKind::kDirectory},
        {"Bjork", EntryKind::kDirectory},
    };
    // B (0x42) sorts before b (0x62), and Bjork before its accented form, because o is 0x6F and
    // the accented letter starts with 0xC3, compared as an unsigned byte.
    SortEntriesByName(entries);
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) names.push_back(e.name);
    const std::vector<std::string> want = {
        "B.m4a", "Bjork", "Bj\xC3\xB6rk", "b.m4a", "\xEF\xBD\x9E.m4a", "\xF0\x9F\x8E\xB5.m4a"};
    EXPECT_EQ(names, want);
}

}  // namespace
