#!/usr/bin/env bash
# Scans one tree with the Windows tool under Wine and with the Linux tool and compares what they
# say of each file: the status, the path (path separators aside) and the schemes of every line, the
# summary's counts, the message about the loop, and the exit status; the reason of an unreadable
# file is the system's own words, so it is left out.
#   compare_scan.sh ARCH TARVIX_EXE LINUX_TOOL WORK_DIR SAMPLES_DIR
# The tree, built in WORK_DIR/tree from the bundled samples, has folders and files named Björk and
# 日本, a file of another extension, a file that does not parse, a link from inside the tree back
# to its top, and a file that cannot be read: on Linux it has no permissions (the Linux tool then
# runs as nobody when this runs as root), under Wine a helper holds it open with no sharing. Wine
# cannot make a junction, but shows a Linux symbolic link as a reparse point, which the test checks
# before it relies on it. Each scan runs as it is, and with --follow.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
usage="usage: compare_scan.sh ARCH TARVIX_EXE LINUX_TOOL WORK_DIR SAMPLES_DIR"
arch=${1:?$usage}
exe=$(realpath "${2:?$usage}")
linux_tool=$(realpath "${3:?$usage}")
work=${4:?$usage}
samples=$(realpath "${5:?$usage}")
failures=0
fail() { echo "FAIL (tarvix.exe scan $arch): $*" >&2; failures=$((failures + 1)); }
source "$root/windows/tests/wine_env.sh"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
wine_setup "$arch" "${TARVIX_WINEPREFIX_TOOL:-$work/wineprefix}" "$work/wineboot.log"
helper_pid=
stop() {
    [[ -n $helper_pid ]] && touch "$work/tree/done" && wait "$helper_pid" 2>/dev/null
    wineserver -k >/dev/null 2>&1 || true
}
trap stop EXIT
"$triple-gcc" -std=c99 -municode -Wall -Wextra -pedantic -Werror -O1 -static "$root/windows/tests/tree_helper.c" \
    -o "$work/tree_helper.exe"
helper() { (cd "$work/tree" && "$wine" "$work/tree_helper.exe" "$@" | tr -d '\r'); }

tree=$work/tree/Music
mkdir -p "$tree/Björk" "$tree/日本"
cp "$samples/protected-audio.m4a" "$tree/Björk/Vespertine.m4p"
cp "$samples/clear-audio.m4a" "$tree/Björk/Homogenic.m4a"
cp "$samples/clear-video.mp4" "$tree/日本/日本.m4v"
cp "$samples/broken-protected-audio-bad-box-size.m4a" "$tree/broken.m4a"
cp "$samples/protected-audio.m4a" "$tree/locked.m4p"
echo "not a movie" >"$tree/notes.txt"
ln -s .. "$tree/日本/loop"

# Lines of the scan, the reason of unreadable ones left out; the summary without its time; the
# path separators of both systems as one.
normalise_lines() { sed -e 's/\\\\/\//g' -e 's/^\(unreadable\t[^\t]*\)\t.*/\1/'; }
normalise_summary() { sed -e 's/\\/\//g' -e 's/, [0-9.]* s, [0-9.]* files\/s$//'; }

# Linux: the file cannot be read by a user without permissions on it.
linux=(env "$linux_tool")
if ((EUID == 0)); then
    cp "$linux_tool" "$work/tarvix"
    chmod -R a+rX "$work"
    linux=(setpriv --reuid=65534 --regid=65534 --clear-groups "$work/tarvix")
fi
chmod 000 "$tree/locked.m4p"
for mode in plain follow; do
    options=()
    [[ $mode == follow ]] && options=(--follow)
    status=0
    (cd "$work/tree" && "${linux[@]}" scan "${options[@]}" Music >"$work/$mode.linux.out" 2>"$work/$mode.linux.err") || status=$?
    echo "$status" >"$work/$mode.linux.status"
done
chmod 644 "$tree/locked.m4p"

# Windows: the file is held open with no sharing while both scans run.
[[ $(helper attributes 'Music\日本\loop') == reparse ]] ||
    fail "Wine does not show the link Music/日本/loop as a reparse point: the loop is not tested"
(cd "$work/tree" && exec "$wine" "$work/tree_helper.exe" lock 'Music\locked.m4p' ready done) &
helper_pid=$!
for ((i = 0; i < 300; i++)); do
    [[ -e $work/tree/ready ]] && break
    kill -0 "$helper_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -e $work/tree/ready ]] || { fail "the helper did not lock Music/locked.m4p"; exit 1; }
[[ $(helper open 'Music\locked.m4p') == "error 32" ]] ||
    fail "Music/locked.m4p could still be opened while the helper held it with no sharing"
for mode in plain follow; do
    options=()
    [[ $mode == follow ]] && options=(--follow)
    status=0
    (cd "$work/tree" && "$wine" "$exe" scan "${options[@]}" Music >"$work/$mode.windows.out" 2>"$work/$mode.windows.err") || status=$?
    echo "$status" >"$work/$mode.windows.status"
done
touch "$work/tree/done"
wait "$helper_pid" || fail "the helper that held Music/locked.m4p failed"
helper_pid=

for mode in plain follow; do
    for part in out err status; do
        case $part in
            out) filter=normalise_lines ;;
            err) filter=normalise_summary ;;
            status) filter=cat ;;
        esac
        tr -d '\r' <"$work/$mode.linux.$part" | $filter >"$work/$mode.linux.$part.cmp"
        tr -d '\r' <"$work/$mode.windows.$part" | $filter >"$work/$mode.windows.$part.cmp"
        if ! cmp -s "$work/$mode.linux.$part.cmp" "$work/$mode.windows.$part.cmp"; then
            fail "scan ($mode): the $part differs from the Linux tool's:"
            diff "$work/$mode.linux.$part.cmp" "$work/$mode.windows.$part.cmp" >&2 || true
        fi
    done
done
# What both must have said, so that two empty or failed scans cannot agree.
grep -qx $'protected\tMusic/Björk/Vespertine.m4p\tdrms' "$work/plain.linux.out.cmp" &&
    grep -qx $'unreadable\tMusic/locked.m4p' "$work/plain.linux.out.cmp" &&
    grep -q 'loop' "$work/follow.linux.err.cmp" ||
    fail "the Linux scan did not judge the tree as it was built (see $work/plain.linux.out)"

if ((failures)); then
    echo "tarvix.exe scan ($arch): $failures comparison(s) failed" >&2
    exit 1
fi
echo "tarvix.exe scan ($arch): a tree with non-ASCII names, a link loop and a locked file got the Linux scan's statuses, summary and exit status, with and without --follow"
