#pragma once
#include <cstddef>
#include <cstdint>
#include "FourCC.h"

// The path of boxes to the first failure of a parse and its reason, for the tool and the tests
// ("moov/trak[2]/mdia/minf/stbl/stsz: failed"). Only a reader that carries one records into it;
// the export's reader carries none, so judging a file never spends anything on it.
//
// The path is built from the inside out: the box that fails (or the container whose required
// child is missing) gives the reason, and each loop that sees its child fail puts that child's
// step in front. Failures rise at once, so nothing else is parsed between the first failure and
// the end of the walk.
class FailureTrace {
public:
    static constexpr int kMaxDepth = 16;

    struct Step {
        FourCC type;
        uint32_t index;  // 1-based among the siblings of the same type; 0 when not counted
    };

    // Sets the reason of the first failure; later reasons are not kept.
    void Fail(const char* why) {
        if (!reason) reason = why;
    }

    // Puts the failing child in front of the path; the loop calls it as the failure rises.
    // Without a reason yet, the child itself is what failed.
    void Enter(FourCC type, uint32_t index) {
        Fail("failed");
        const int keep = depth < kMaxDepth ? depth : kMaxDepth - 1;  // the innermost step goes first
        for (int i = keep; i > 0; --i) steps[i] = steps[i - 1];
        steps[0] = Step{type, index};
        depth = keep + 1;
    }

    bool Failed() const { return reason != nullptr; }

    // Room that Format needs for the longest path and reason.
    static constexpr size_t kTextSize = 768;
    // Writes "moov/trak[2]/mdia: no minf" into `out`, terminated and cut to `size`; a byte of a
    // type outside printable ASCII is written as \xNN. Empty when nothing failed.
    void Format(char* out, size_t size) const;
    void Clear() {
        reason = nullptr;
        depth = 0;
    }

    const char* reason = nullptr;
    Step steps[kMaxDepth] = {};
    int depth = 0;
};
