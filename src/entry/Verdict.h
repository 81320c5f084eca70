#pragma once
#include <cstdint>

class ParseContext;

// 1 when some video or sound track record has the protected sample format, else 0.
// Records are scanned in creation order, as the whole parse left them.
[[nodiscard]] int32_t ProtectedTrackVerdict(const ParseContext* context);
