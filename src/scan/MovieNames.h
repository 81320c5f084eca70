#pragma once
// Which names a walk judges: those that end with one of the usual extensions of MP4 / QuickTime files.
#include <string_view>

// One of the usual extensions of MP4 / QuickTime files ends the name, in any case.
bool HasMovieExtension(std::string_view name);
