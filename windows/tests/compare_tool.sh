#!/usr/bin/env bash
# Runs the Windows tool under Wine and the Linux tool over the same files and compares their
# output byte for byte, and their exit statuses: judge, protection and inspect, each as text and
# with --json. Each command runs once per folder (in batches that fit a Windows command line), from
# that folder, on the files' names, so no path separator appears in either output.
#   compare_tool.sh ARCH TARVIX_EXE LINUX_TOOL WORK_DIR FILE_DIR...
# Every regular file directly inside each FILE_DIR is judged; the outputs are left in WORK_DIR.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
usage="usage: compare_tool.sh ARCH TARVIX_EXE LINUX_TOOL WORK_DIR FILE_DIR..."
arch=${1:?$usage}
exe=$(realpath "${2:?$usage}")
linux_tool=$(realpath "${3:?$usage}")
work=${4:?$usage}
shift 4
(($#)) || { echo "compare_tool.sh: no folders of files" >&2; exit 2; }
failures=0
fail() { echo "FAIL (tarvix.exe $arch): $*" >&2; failures=$((failures + 1)); }
source "$root/windows/tests/wine_env.sh"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
wine_setup "$arch" "${TARVIX_WINEPREFIX_TOOL:-$work/wineprefix}" "$work/wineboot.log"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

commands=("judge" "judge --json" "protection" "protection --json" "inspect" "inspect --json")
compared=0
for dir in "$@"; do
    dir=$(realpath "$dir")
    mapfile -t names < <(find "$dir" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
    ((${#names[@]})) || continue
    compared=$((compared + ${#names[@]}))
    # Batches of names of at most 24,000 characters: a Windows command line holds 32,767.
    batches=() batch=() length=0
    for name in "${names[@]}"; do
        if ((length + ${#name} + 1 > 24000)); then
            batches+=("$(printf '%s\n' "${batch[@]}")")
            batch=() length=0
        fi
        batch+=("$name")
        length=$((length + ${#name} + 1))
    done
    batches+=("$(printf '%s\n' "${batch[@]}")")
    for command in "${commands[@]}"; do
        read -r -a words <<<"$command"
        out=$work/$(basename "$dir").${command// /}
        : >"$out.linux"
        : >"$out.windows"
        for listed in "${batches[@]}"; do
            mapfile -t batch <<<"$listed"
            status=0
            (cd "$dir" && "$linux_tool" "${words[@]}" -- "${batch[@]}" >>"$out.linux" 2>>"$out.linux.err") || status=$?
            wstatus=0
            (cd "$dir" && "$wine" "$exe" "${words[@]}" -- "${batch[@]}" >>"$out.windows" 2>>"$out.windows.err") || wstatus=$?
            ((status == wstatus)) ||
                fail "tarvix $command in $dir: exit status $wstatus, the Linux tool's $status ($(head -c 300 "$out.windows.err"))"
        done
        if ! cmp -s "$out.linux" "$out.windows"; then
            fail "tarvix $command in $dir: the output differs from the Linux tool's (first lines that differ below)"
            diff "$out.linux" "$out.windows" | head -n 6 | cut -c1-300 >&2 || true
        fi
    done
done

if ((failures)); then
    echo "tarvix.exe ($arch): $failures comparison(s) failed" >&2
    exit 1
fi
echo "tarvix.exe ($arch): judge, protection and inspect, as text and JSON, wrote the Linux tool's bytes and exit statuses for $compared files under Wine"
