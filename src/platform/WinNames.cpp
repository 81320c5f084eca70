#include "WinNames.h"
#include <algorithm>

namespace {
bool StartsWith(std::u16string_view text, std::u16string_view head) { return text.substr(0, head.size()) == head; }
bool IsDriveAbsolute(std::u16string_view p) {
    return p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':' &&
           p[2] == u'\\';
}
// Where the root of a long-form path ends: after "\\?\C:\", or after the share of "\\?\UNC\server\share".
size_t RootLength(std::u16string_view p) {
    if (StartsWith(p, u"\\\\?\\UNC\\")) {
        size_t server = p.find(u'\\', 8);
        if (server == std::u16string_view::npos) return p.size();
        size_t share = p.find(u'\\', server + 1);
        return share == std::u16string_view::npos ? p.size() : share;
    }
    if (StartsWith(p, u"\\\\?\\") && IsDriveAbsolute(p.substr(4))) return 7;
    return 0;
}
}  // namespace

std::u16string LongPathForm(std::u16string_view full) {
    if (StartsWith(full, u"\\\\?\\") || StartsWith(full, u"\\\\.\\")) return std::u16string(full);
    if (StartsWith(full, u"\\\\")) return u"\\\\?\\UNC\\" + std::u16string(full.substr(2));
    if (IsDriveAbsolute(full)) return u"\\\\?\\" + std::u16string(full);
    return std::u16string(full);
}

std::u16string JoinLongPath(std::u16string_view dir, std::u16string_view name) {
    std::u16string path(dir);
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += name;
    return path;
}

std::u16string ParentOfLongPath(std::u16string_view path) {
    std::u16string_view p = path;
    const size_t root = RootLength(p);
    while (p.size() > root && p.size() > 1 && p.back() == u'\\') p.remove_suffix(1);
    if (p.size() <= root) return std::u16string(path.substr(0, std::max(root, p.size())));
    const size_t slash = p.rfind(u'\\');
    if (slash == std::u16string_view::npos || slash < root) return std::u16string(p.substr(0, root));
    // The root of a drive keeps its backslash ("\\?\C:\"); other parents lose theirs.
    return std::u16string(p.substr(0, std::max(slash, root)));
}

EntryKind KindOfListedEntry(uint32_t attributes, uint32_t reparseTag) {
    // A reparse point listed without its tag (0, which no reparse point has; Wine lists the Linux
    // symbolic links it shows so) is taken for a link too, and so not walked unless followed.
    if ((attributes & kAttributeReparsePoint) != 0 && (reparseTag == 0 || (reparseTag & kReparseTagNameSurrogate) != 0))
        return EntryKind::kLink;
    if ((attributes & kAttributeDirectory) != 0) return EntryKind::kDirectory;
    if ((attributes & kAttributeDevice) != 0) return EntryKind::kOther;
    return EntryKind::kFile;
}

void SortEntriesByName(std::vector<DirectoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
}
