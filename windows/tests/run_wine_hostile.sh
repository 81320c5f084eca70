#!/usr/bin/env bash
# Judges a few of the generated hostile files (huge runs, many compressed movies, many tracks,
# millions of fragments) with Tarvix.dll under Wine and with the Linux library, and compares both
# with the verdict each file must get: the two builds count the parse's budget in the same units,
# so they answer alike on every input.
#   run_wine_hostile.sh WIN_BIN_DIR LINUX_JUDGE MAKE_HOSTILE WORK_DIR
# WIN_BIN_DIR holds Tarvix.dll and tarvix_host.exe; LINUX_JUDGE is the linux_judge program that
# run_wine_tests.sh builds; MAKE_HOSTILE is the test suite's tarvix_make_hostile.
set -euo pipefail
win_bin=$(realpath "${1:?usage: run_wine_hostile.sh WIN_BIN_DIR LINUX_JUDGE MAKE_HOSTILE WORK_DIR}")
linux_judge=$(realpath "$2")
make_hostile=$(realpath "$3")
work=$4

rm -rf "$work"
mkdir -p "$work/files"
work=$(realpath "$work")
export WINEPREFIX=${TARVIX_WINEPREFIX:-$(dirname "$win_bin")/wineprefix}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work/files"' EXIT
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

"$make_hostile" "$work/files" --windows >"$work/catalogue.tsv"
: >"$work/list.unix"
: >"$work/list.win"
: >"$work/expected"
while IFS=$'\t' read -r name verdict; do
    printf '%s\n' "$work/files/$name.mp4" >>"$work/list.unix"
    printf '%s\n' "$(winpath "$work/files/$name.mp4")" >>"$work/list.win"
    if [[ $verdict == protected ]]; then echo 1; else echo 0; fi >>"$work/expected"
done <"$work/catalogue.tsv"

"$linux_judge" "$work/list.unix" >"$work/linux" 2>/dev/null
: >"$work/windows"
(cd "$win_bin" && ORVEL_LOG_FILE=$(winpath "$work/windows.log") \
    wine ./tarvix_host.exe judge "$(winpath "$work/list.win")" "$(winpath "$work/windows")")

mapfile -t names < <(cut -f1 "$work/catalogue.tsv")
mapfile -t expected <"$work/expected"
mapfile -t linux <"$work/linux"
mapfile -t windows < <(tr -d '\r' <"$work/windows")
failed=0
for i in "${!names[@]}"; do
    if [[ ${linux[i]:-} != "${expected[i]}" || ${windows[i]:-} != "${expected[i]}" ]]; then
        echo "FAIL: hostile file ${names[i]}: expected ${expected[i]}, Linux ${linux[i]:-none}, Windows ${windows[i]:-none}" >&2
        failed=1
    fi
done
((failed)) && exit 1
echo "hostile files: ${#names[@]} judged alike by Tarvix.dll under Wine and by the Linux library"
