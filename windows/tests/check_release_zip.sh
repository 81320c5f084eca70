#!/usr/bin/env bash
# Checks a Windows release archive (windows/release/make_zip.sh) as a user gets it: lists it and
# compares its files with what it must hold; unzips it; checks that every program and DLL in it
# is an image of its architecture importing only DLLs Windows ships (and Tarvix.dll the host's
# logging library besides), that Tarvix.dll is the one built and tested, that README-windows.txt
# names every file; then builds the C99 consumer with the flags the archive's tarvix.pc gives, and
# through the archive's CMake package, runs it under Wine on the given files against the Linux
# tool, and asks the archive's tool its version.
#   check_release_zip.sh [--tool] ARCH ZIP WORK_DIR LINUX_TOOL [--tarvix-dll BUILT_DLL] FILE...
# --tool: the archive must hold bin/tarvix.exe. i686 archives must hold Tarvix.dll, the same bytes
# as BUILT_DLL; x86_64 archives must not. The unzipped tree is left in WORK_DIR/unzipped. Wine runs
# in a prefix of its own there, or in TARVIX_WINEPREFIX_ZIP (one of that architecture).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
usage="usage: check_release_zip.sh [--tool] ARCH ZIP WORK_DIR LINUX_TOOL [--tarvix-dll BUILT_DLL] FILE..."
tool=0
if [[ ${1:-} == --tool ]]; then
    tool=1
    shift
fi
arch=${1:?$usage}
zip=$(realpath "${2:?$usage}")
work=${3:?$usage}
linux_tool=$(realpath "${4:?$usage}")
shift 4
built_dll=
if [[ ${1:-} == --tarvix-dll ]]; then
    built_dll=$(realpath "${2:?$usage}")
    shift 2
fi
(($#)) || { echo "check_release_zip.sh: no files to judge" >&2; exit 2; }
[[ $arch == i686 && -z $built_dll ]] && { echo "check_release_zip.sh: the i686 archive's Tarvix.dll needs --tarvix-dll" >&2; exit 2; }
failures=0
fail() { echo "FAIL ($(basename "$zip")): $*" >&2; failures=$((failures + 1)); }
source "$root/windows/tests/wine_env.sh"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
wine_setup "$arch" "${TARVIX_WINEPREFIX_ZIP:-$work/wineprefix}" "$work/wineboot.log"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# What the archive must hold, under one folder named as the archive.
top=$(basename "$zip" .zip)
[[ $top =~ ^tarvix-[0-9]+\.[0-9]+\.[0-9]+-windows-$arch$ ]] || fail "the archive's name is not tarvix-VERSION-windows-$arch.zip"
expected=(CHANGELOG.md LICENSE README-windows.txt README.md bin/libtarvix-0.dll include/tarvix.h
    include/tarvix_version.h lib/libtarvix-0.def lib/libtarvix-0.dll.a lib/pkgconfig/tarvix.pc
    lib/cmake/Tarvix/TarvixConfig.cmake lib/cmake/Tarvix/TarvixConfigVersion.cmake
    lib/cmake/Tarvix/TarvixTargets.cmake lib/cmake/Tarvix/TarvixTargets-release.cmake)
for schema in "$root"/schemas/*.schema.json; do
    expected+=("share/tarvix/schemas/$(basename "$schema")")
done
((tool)) && expected+=(bin/tarvix.exe)
[[ $arch == i686 ]] && expected+=(bin/Tarvix.dll lib/Tarvix.def lib/Tarvix.lib)
want_list=$(printf "$top/%s\n" "${expected[@]}" | LC_ALL=C sort)
got_list=$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
if [[ $got_list != "$want_list" ]]; then
    fail "the archive's files differ from what it must hold (< missing, > not expected):"
    diff <(echo "$want_list") <(echo "$got_list") | grep '^[<>]' >&2 || true
fi

(cd "$work" && cmake -E tar xf "$zip")
tree=$work/unzipped
mv "$work/$top" "$tree"

for image in "$tree"/bin/*.exe "$tree"/bin/*.dll; do
    [[ -e $image ]] || continue
    case $(basename "$image") in
        Tarvix.dll) check_imports "$image" Orvel_Log.DLL ;;
        *) check_imports "$image" ;;
    esac
done
if [[ -n $built_dll ]]; then
    cmp -s "$built_dll" "$tree/bin/Tarvix.dll" || fail "bin/Tarvix.dll is not the Tarvix.dll that was built and tested"
fi

# README-windows.txt has Windows line ends and names every file, or the folder of a group of them.
readme=$tree/README-windows.txt
[[ $(grep -c $'\r$' "$readme") == $(wc -l <"$readme") ]] || fail "README-windows.txt has lines without CRLF"
for entry in "${expected[@]}"; do
    case $entry in
        README-windows.txt) continue ;;
        lib/cmake/Tarvix/* | share/tarvix/schemas/*) entry=${entry%/*}/ ;;
    esac
    grep -qF "${entry//\//\\}" "$readme" || fail "README-windows.txt does not say what ${entry//\//\\} is for"
done

# A program built with the archive's tarvix.pc, the way its README says: the paths it gives lie in
# the unzipped tree, wherever that is.
read -r -a flags <<<"$(PKG_CONFIG_PATH=$tree/lib/pkgconfig pkg-config --cflags --libs tarvix)"
resolved=()
for flag in "${flags[@]}"; do
    case $flag in
        -I* | -L*) resolved+=("${flag:0:2}$(realpath -m "${flag:2}")") ;;
        *) resolved+=("$flag") ;;
    esac
done
[[ ${resolved[*]} == "-I$tree/include -L$tree/lib -ltarvix-0" ]] ||
    fail "tarvix.pc gives '${flags[*]}', not the unzipped tree's include/, lib/ and -ltarvix-0"
"$triple-gcc" -std=c99 -Wall -Wextra -pedantic -Werror "$root/tests/consumer/windows_api_consumer.c" "${flags[@]}" \
    -o "$work/consumer.exe"
compare_consumer "$work/consumer.exe" "$tree/bin" "$linux_tool" "$@"

# The same program found through the archive's CMake package, with the mingw-w64 toolchain.
cmake -S "$root/windows/tests/package-consumer" -B "$work/package-consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DTarvix_DIR="$tree/lib/cmake/Tarvix" -DTARVIX_CONSUMER_SOURCE="$root/tests/consumer/windows_api_consumer.c" \
    >"$work/package-consumer.log" 2>&1 && cmake --build "$work/package-consumer" >>"$work/package-consumer.log" 2>&1 ||
    fail "a program could not be built with the archive's CMake package: $(tail -n 5 "$work/package-consumer.log")"
if [[ -f $work/package-consumer/package_consumer.exe ]]; then
    grep -q 'DLL Name: libtarvix-0.dll' < <("$triple-objdump" -p "$work/package-consumer/package_consumer.exe") ||
        fail "the program built with the CMake package does not import libtarvix-0.dll"
    compare_consumer "$work/package-consumer/package_consumer.exe" "$tree/bin" "$linux_tool" "$1"
fi

if ((tool)); then
    want=$("$linux_tool" --version)
    got=$("$wine" "$tree/bin/tarvix.exe" --version 2>&1 | tr -d '\r') || fail "bin/tarvix.exe --version failed: $got"
    [[ $got == "$want" ]] || fail "bin/tarvix.exe --version says '$got', the Linux tool '$want'"
fi

if ((failures)); then
    echo "release archive ($arch): $failures check(s) failed" >&2
    exit 1
fi
echo "release archive $(basename "$zip"): its ${#expected[@]} files, imports and README-windows.txt as they must be; a C99 program built with its tarvix.pc and its CMake package judged $# files under Wine as the Linux tool does"
