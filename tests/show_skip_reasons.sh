#!/bin/sh
# After a CTest run: lists each skipped test with the reason it gave, which CTest itself shows only
# with --verbose. CTest runs it as its post-test command (CTestCustom.cmake in the build folder):
#   show_skip_reasons.sh BUILD/Testing/Temporary
dir=${1:?usage: show_skip_reasons.sh TEST_LOG_DIR}
# CTest writes the running test's log as LastTest.log.tmp and renames it when it ends.
log=$(ls -t "$dir"/LastTest.log.tmp "$dir"/LastTest_*.log.tmp 2>/dev/null | head -n 1)
[ -n "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; last = ""; next }
    take { reason = $0; take = 0; next }
    /: Skipped$/ { take = 1; next }   # GoogleTest: "FILE:LINE: Skipped", then the message
    /^Skip regular expression found in output|^Test Skipped|SKIP_RETURN_CODE/ {
        if (name != "") { lines = lines "  " name ": " (reason != "" ? reason : last) "\n"; name = "" }
        next
    }
    $0 != "" && $0 !~ /^\[|^<end of output>|^Test time|^-+$/ { last = $0 }
    END { if (lines != "") printf "Skipped tests and why:\n%s", lines }
' "$log"
