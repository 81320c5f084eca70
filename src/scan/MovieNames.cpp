#include "MovieNames.h"

namespace {
// Without the dot; every one is 2 to 4 characters long.
const std::string_view kMovieExtensions[] = {"mp4", "m4a", "m4p",  "m4b",  "m4v",  "m4r",  "mov",  "qt",  "3gp", "3g2",
                                             "f4v", "f4a", "ismv", "isma", "cmfv", "cmfa", "mp4v", "m4s", "dash"};
constexpr size_t kLongestExtension = 4;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool HasMovieExtension(std::string_view name) {
    // Called for every name of a walk: only the text after the last dot is looked at.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 > kLongestExtension) return false;
    char lower[kLongestExtension];
    size_t n = name.size() - dot - 1;
    for (size_t i = 0; i < n; ++i) lower[i] = Lower(name[dot + 1 + i]);
    std::string_view ext(lower, n);
    for (std::string_view known : kMovieExtensions) {
        if (ext == known) return true;
    }
    return false;
}
