#!/usr/bin/env bash
# Checks tarvix.exe of one architecture: its import table (system DLLs only), then runs it under
# Wine and compares what it writes with the Linux tool's bytes: judge, protection and inspect, as
# text and as JSON, over the given files (by their names, from their folder); the same for copies
# named in Latin and CJK letters (the wide command line), a missing file (the system's reason in
# "tarvix: NAME: REASON" and exit status 1), a scan of a small tree, a usage error and the version.
#   check_tool_exe.sh ARCH BUILD_DIR LINUX_TOOL WORK_DIR FILE...
# ARCH is x86_64 or i686; BUILD_DIR a build of that architecture's toolchain with the tool;
# the FILEs must all be in one folder.
set -euo pipefail
arch=${1:?usage: check_tool_exe.sh ARCH BUILD_DIR LINUX_TOOL WORK_DIR FILE...}
build=$(realpath "${2:?}")
linux_tool=$(realpath "${3:?}")
work=${4:?}
shift 4
(($#)) || { echo "check_tool_exe.sh: no files to judge" >&2; exit 2; }
failures=0
fail() { echo "FAIL (tarvix.exe $arch): $*" >&2; failures=$((failures + 1)); }

case $arch in
    x86_64) format=pei-x86-64 wine=/usr/lib/wine/wine64 winearch=win64 ;;
    i686) format=pei-i386 wine=wine winearch=win32 ;;
    *) echo "check_tool_exe.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
exe=$build/bin/tarvix.exe

tables=$("$arch-w64-mingw32-objdump" -p "$exe")
grep -q "file format $format" <<<"$tables" || fail "tarvix.exe is not a $format image"
imported=$(sed -n 's/^\s*DLL Name: //p' <<<"$tables")
while read -r name; do
    case ${name,,} in
        kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll) ;;
        *) fail "tarvix.exe imports $name, which Windows does not ship" ;;
    esac
done <<<"$imported"
echo "tarvix.exe ($arch): imports $(paste -sd' ' <<<"$imported")"

rm -rf "$work"
mkdir -p "$work/files"
work=$(realpath "$work")
names=()
for file in "$@"; do
    cp "$file" "$work/files/"
    names+=("$(basename "$file")")
done
# Names the narrow command line of the system's code page cannot carry.
cp "$1" "$work/files/Björk.m4p"
cp "$1" "$work/files/日本.m4p"
names+=("Björk.m4p" "日本.m4p")

export WINEPREFIX=${TARVIX_WINEPREFIX_TOOL:-$build/wineprefix}
export WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Both tools from the folder of the files, each writing to files of its own: the bytes must match.
compare() {
    local label=$1
    shift
    local want_status=0 got_status=0
    (cd "$work/files" && "$linux_tool" "$@" >"$work/linux.out" 2>"$work/linux.err") || want_status=$?
    (cd "$work/files" && "$wine" "$exe" "$@" >"$work/wine.out" 2>"$work/wine.err") || got_status=$?
    if ! cmp -s "$work/linux.out" "$work/wine.out"; then
        fail "$label: the output differs from the Linux tool's:"
        diff "$work/linux.out" "$work/wine.out" | head -n 8 >&2 || true
    fi
    ((want_status == got_status)) || fail "$label: exit status $got_status, the Linux tool's $want_status"
}

for command in judge protection inspect; do
    compare "$command" "$command" "${names[@]}"
    compare "$command --json" "$command" --json "${names[@]}"
done
# The scan: the walk (FindFirstFileExW), the workers (Windows threads), the order of the names.
mkdir -p "$work/files/tree/Björk/日本" "$work/files/tree/sub"
cp "$1" "$work/files/tree/Björk/日本/a.m4a"
for file in "$@"; do cp "$file" "$work/files/tree/sub/"; done
# A link back up the tree: not followed, and with --follow the loop is cut.
ln -s .. "$work/files/tree/sub/up"
compare "scan" scan -q tree
compare "scan --json" scan -q --json tree
compare "scan --follow" scan -q --follow tree
compare "version" --version
compare "usage error" judge --no-such-option

# A file that is not there: the reason is the system's, in the form the Linux tool writes.
status=0
(cd "$work/files" && "$wine" "$exe" judge missing.m4a >"$work/wine.out" 2>"$work/wine.err") || status=$?
((status == 1)) || fail "a missing file: exit status $status, not 1"
grep -qx 'tarvix: missing\.m4a: ..*' "$work/wine.err" || fail "a missing file: standard error says '$(cat "$work/wine.err")'"
grep -qx "unreadable	missing\\.m4a	$(sed -n 's/^tarvix: missing\.m4a: //p' "$work/wine.err")" "$work/wine.out" ||
    fail "a missing file: its line is '$(cat "$work/wine.out")'"

if ((failures)); then
    echo "tarvix.exe ($arch): $failures check(s) failed" >&2
    exit 1
fi
echo "tarvix.exe ($arch): judge, protection and inspect (text and JSON) over ${#names[@]} files and a scan under Wine give the Linux tool's bytes"
