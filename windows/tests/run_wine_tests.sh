#!/usr/bin/env bash
# Runs Tarvix.dll under Wine over a set of files and compares every verdict, and every message
# sent to the logging library, with the Linux build's.
#   run_wine_tests.sh WIN_BIN_DIR LINUX_LIB_DIR WORK_DIR FILE_DIR...
# WIN_BIN_DIR holds Tarvix.dll, the stand-in Orvel_Log.DLL, tarvix_host.exe and tarvix_linked.exe; LINUX_LIB_DIR holds
# libtarvix.so; every regular file directly inside each FILE_DIR is judged.
set -euo pipefail
win_bin=$(realpath "${1:?usage: run_wine_tests.sh WIN_BIN_DIR LINUX_LIB_DIR WORK_DIR FILE_DIR...}")
linux_lib=$(realpath "$2")
work=$3
shift 3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
note() { echo "NOTE: $*"; }

rm -rf "$work"
mkdir -p "$work/files"
work=$(realpath "$work")

# Wine: a prefix of our own under the build directory, no debug output, no display, and no
# prompts to install the .NET or HTML engines.
export WINEPREFIX=${TARVIX_WINEPREFIX:-$(dirname "$win_bin")/wineprefix}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
host() { (cd "$win_bin" && wine ./tarvix_host.exe "$@"); }
linked() { (cd "$win_bin" && wine ./tarvix_linked.exe "$@"); }

# The Linux build generated the header's version part beside its lib/ folder.
c++ -std=c++17 -O1 -Wall -Wextra -Werror -I"$root/include" -I"$(dirname "$linux_lib")/include" -I"$root/src/platform" \
    "$root/windows/tests/LinuxJudge.cpp" "$root/src/platform/Utf.cpp" \
    -L"$linux_lib" -ltarvix -Wl,-rpath,"$linux_lib" -o "$work/linux_judge"

python3 "$root/windows/tests/make_fixtures.py" "$work/files" "$@"

# Writes LIST.unix (paths) and LIST.win (the same paths as Wine sees them).
write_list() {
    local name=$1
    shift
    : >"$work/$name.unix"
    : >"$work/$name.win"
    local path
    for path in "$@"; do
        printf '%s\n' "$path" >>"$work/$name.unix"
        printf '%s\n' "$(winpath "$path")" >>"$work/$name.win"
    done
}
# Runs both builds over LIST; leaves NAME.linux, NAME.windows and the two logs.
run_both() {
    local name=$1 mode=$2
    "$work/linux_judge" "$work/$name.unix" >"$work/$name.linux" 2>"$work/$name.linux.log"
    : >"$work/$name.windows.log"
    : >"$work/$name.windows"
    ORVEL_LOG_FILE=$(winpath "$work/$name.windows.log") \
        host "$mode" "$(winpath "$work/$name.win")" "$(winpath "$work/$name.windows")" ||
        fail "tarvix_host $mode exited with status $? on the list $name"
}
# Compares the verdicts line by line; EXPECTED is NAME.linux unless given.
compare_verdicts() {
    local name=$1 what=$2 expected=${3:-$work/$1.linux}
    local -a paths linux windows
    mapfile -t paths <"$work/$name.unix"
    mapfile -t linux <"$expected"
    mapfile -t windows <"$work/$name.windows"
    if ((${#windows[@]} != ${#paths[@]} || ${#linux[@]} != ${#paths[@]})); then
        fail "$what: ${#paths[@]} files, ${#linux[@]} expected verdicts, ${#windows[@]} Windows verdicts"
        return
    fi
    local i bad=0
    for i in "${!paths[@]}"; do
        if [[ ${linux[i]} != "${windows[i]}" ]]; then
            fail "$what: ${paths[i]}: expected ${linux[i]}, Windows ${windows[i]}"
            bad=1
        fi
    done
    ((bad)) || pass
}
same_file() {
    if cmp -s "$1" "$2"; then pass; else
        fail "$3"
        diff "$1" "$2" >&2 || true
    fi
}

# Every file: corpus, samples, the test suite's fixtures, our own fixtures, one missing path.
files=()
for dir in "$@" "$work/files" "$work/files/"*/; do
    [[ -d $dir ]] || continue
    while IFS= read -r -d '' f; do files+=("$(realpath "$f")"); done < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)
done
missing="$work/files/does-not-exist.mp4"
write_list all "${files[@]}" "$missing"
echo "judging ${#files[@]} files under Wine and on Linux"

run_both all judge
compare_verdicts all "verdict"
same_file "$work/all.linux.log" "$work/all.windows.log" \
    "messages to Orvel_Log.DLL differ from the Linux build's (< Linux, > Windows)"
protected=$(grep -c '^1$' "$work/all.linux" || true)
echo "  $protected judged protected"

# A program linked against the import library and the header gets the same verdicts.
: >"$work/all.linked"
: >"$work/linked.windows.log"
ORVEL_LOG_FILE=$(winpath "$work/linked.windows.log") linked "$(winpath "$work/all.win")" "$(winpath "$work/all.linked")" ||
    fail "tarvix_linked exited with status $?"
cp "$work/all.linked" "$work/linked.windows"
cp "$work/all.unix" "$work/linked.unix"
compare_verdicts linked "linked through the import library" "$work/all.linux"
same_file "$work/all.linux.log" "$work/linked.windows.log" "messages differ when linked through the import library"

# Several threads at once, each over every file: the host fails when they disagree.
write_list threads "${files[@]}" "$missing"
run_both threads threads
compare_verdicts threads "judged on four threads at once"

# Held open for writing, with sharing, by another handle: judged as usual. The holder needs write
# access, so it holds copies (the corpus may be read-only).
mkdir -p "$work/held"
held_files=()
for i in "${!files[@]}"; do
    held_files+=("$work/held/$i-$(basename "${files[i]}")")
    cp --sparse=always "${files[i]}" "${held_files[i]}"
done
write_list held "${held_files[@]}"
run_both held held
compare_verdicts held "held open for writing"

# The control: a handle that denies reading makes the file unreadable, so the verdict is 0.
mapfile -t verdicts <"$work/held.linux"
prot_files=()
for i in "${!held_files[@]}"; do [[ ${verdicts[i]} == 1 ]] && prot_files+=("${held_files[i]}"); done
if ((${#prot_files[@]})); then
    write_list denied "${prot_files[@]}"
    run_both denied denied
    sed 's/.*/0/' "$work/denied.unix" >"$work/denied.expected"
    compare_verdicts denied "held by a handle that denies reading" "$work/denied.expected"
else
    note "the Linux build judges no file protected yet: the held and non-ASCII checks cannot tell an unopened file from a clear one"
fi

# Copies of a protected file under a non-ASCII path and beyond 4 GiB: judged protected by both.
special=()
while IFS= read -r -d '' f; do special+=("$f"); done < <(find "$work/files" \( -name 'prot*.m4p' -o -name large-offset.m4p \) -print0 | sort -z)
if ((${#special[@]} == 0)); then
    note "no protected file to copy: the non-ASCII path and 64-bit offset checks are left out"
else
    write_list special "${special[@]}"
    run_both special judge
    sed 's/.*/1/' "$work/special.unix" >"$work/special.expected"
    if ((protected)); then
        compare_verdicts special "non-ASCII path or 64-bit offset (expected: as the corpus original)" "$work/special.expected"
        compare_verdicts special "non-ASCII path or 64-bit offset (expected: the Linux build)"
    else
        compare_verdicts special "non-ASCII path or 64-bit offset"
    fi
fi

# A track without a track header: the one message, delivered to the logging library.
message="BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL"
write_list trak "$work/files/no-tkhd.mp4"
run_both trak judge
if [[ -s $work/trak.linux.log ]]; then
    printf '%s\n' "$message" >"$work/trak.expected.log"
    same_file "$work/trak.expected.log" "$work/trak.linux.log" "Linux build: wrong message for a track without a header"
    same_file "$work/trak.expected.log" "$work/trak.windows.log" "Orvel_Log.DLL did not receive exactly the one message for a track without a header"
else
    note "the Linux build sends no message for a track without a header yet; only parity is checked"
    same_file "$work/trak.linux.log" "$work/trak.windows.log" "messages differ for a track without a header"
fi

# The stand-in itself: ordinal 2 records UTF-8 lines in ORVEL_LOG_FILE, or on standard error.
printf 'stand-in check: \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\n' >"$work/direct.expected.log"
: >"$work/direct.log"
if ORVEL_LOG_FILE=$(winpath "$work/direct.log") host log; then
    same_file "$work/direct.expected.log" "$work/direct.log" "the stand-in recorded a different text"
else
    fail "calling ordinal 2 of the stand-in failed"
fi
if (unset ORVEL_LOG_FILE; host log 2>"$work/direct.stderr.raw"); then
    # Standard error is a text stream on Windows: lines end in CR LF there.
    tr -d '\r' <"$work/direct.stderr.raw" >"$work/direct.stderr"
    same_file "$work/direct.expected.log" "$work/direct.stderr" "the stand-in wrote a different text to standard error"
else
    fail "calling ordinal 2 of the stand-in without ORVEL_LOG_FILE failed"
fi

echo "wine tests: $passed passed, $failed failed"
((failed == 0))
