#!/usr/bin/env bash
# Checks the C API DLL of one architecture: its export table (the names of windows/libtarvix-0.def,
# nothing else), its import table (system DLLs only: no run-time or zlib DLL, no logging library of
# the host), its import library; then builds a C99 program with mingw that links the import library,
# runs it under Wine on the given files, and compares the statuses it prints with the Linux tool's.
#   check_api_dll.sh ARCH BUILD_DIR LINUX_TOOL WORK_DIR FILE...
# ARCH is x86_64 or i686; BUILD_DIR is a build configured with TARVIX_WINDOWS_API and that
# architecture's toolchain file; the FILEs are judged from the folder they are in, by their names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=${1:?usage: check_api_dll.sh ARCH BUILD_DIR LINUX_TOOL WORK_DIR FILE...}
build=$(realpath "${2:?}")
linux_tool=$(realpath "${3:?}")
work=${4:?}
shift 4
(($#)) || { echo "check_api_dll.sh: no files to judge" >&2; exit 2; }
failures=0
fail() { echo "FAIL ($arch): $*" >&2; failures=$((failures + 1)); }
source "$root/windows/tests/wine_env.sh"

rm -rf "$work"
mkdir -p "$work/bin"
work=$(realpath "$work")
wine_setup "$arch" "${TARVIX_WINEPREFIX_API:-$build/wineprefix}" "$work/wineboot.log"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
dll=$build/bin/libtarvix-0.dll
implib=$build/lib/libtarvix-0.dll.a
def=$root/windows/libtarvix-0.def

# The names of the .def file, and those objdump -p shows exported ("[   0] name" lines of the
# "[Ordinal/Name Pointer] Table") and imported ("DLL Name: name").
def_names=$(awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}' "$def" | sort)
tables=$("$triple-objdump" -p "$dll")
exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {exit} on {print $NF}' <<<"$tables" | sort)
imported=$(sed -n 's/^\s*DLL Name: //p' <<<"$tables")

[[ -n $def_names ]] || fail "$def lists no export"
[[ $exported == "$def_names" ]] ||
    fail "libtarvix-0.dll exports [$(tr '\n' ' ' <<<"$exported")], the .def lists [$(tr '\n' ' ' <<<"$def_names")]"
# Every function the header declares for the API is in the .def file.
header_names=$(sed -n 's/^TARVIX_EXPORT [^(]* TARVIX_CDECL \(tarvix_[a-z0-9_]*\)(.*/\1/p' "$root/include/tarvix.h" | sort)
[[ $header_names == "$def_names" ]] ||
    fail "the header declares [$(tr '\n' ' ' <<<"$header_names")], the .def lists [$(tr '\n' ' ' <<<"$def_names")]"
grep -q "file format $format" <<<"$tables" || fail "libtarvix-0.dll is not a $format image"
while read -r name; do
    case ${name,,} in
        kernel32.dll | msvcrt.dll) ;;
        *) fail "libtarvix-0.dll imports $name, which Windows does not ship" ;;
    esac
done <<<"$imported"
# The import library binds each name of the .def to the DLL (its __imp_ pointers).
implib_names=$("$triple-nm" "$implib" 2>/dev/null | sed -n 's/.* I __imp__\{0,1\}\(tarvix_[a-z0-9_]*\)$/\1/p' | sort -u)
[[ $implib_names == "$def_names" ]] ||
    fail "libtarvix-0.dll.a imports [$(tr '\n' ' ' <<<"$implib_names")], the .def lists [$(tr '\n' ' ' <<<"$def_names")]"
echo "libtarvix-0.dll ($arch): exports the $(wc -l <<<"$def_names") functions of the .def, imports $(paste -sd' ' <<<"$imported")"

# The consumer, linked through the import library, beside a copy of the DLL.
"$triple-gcc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$root/include" -I"$build/include" \
    "$root/tests/consumer/windows_api_consumer.c" -L"$build/lib" -ltarvix-0 -o "$work/bin/consumer.exe"
cp "$dll" "$work/bin/"
consumer_tables=$("$triple-objdump" -p "$work/bin/consumer.exe")
grep -q 'DLL Name: libtarvix-0.dll' <<<"$consumer_tables" ||
    fail "consumer.exe does not import libtarvix-0.dll"

# Each file by its name, from its own folder, on both systems.
compare_consumer "$work/bin/consumer.exe" "$work/bin" "$linux_tool" "$@"

if ((failures)); then
    echo "API DLL ($arch): $failures check(s) failed" >&2
    exit 1
fi
echo "API DLL ($arch): a C99 program linked with libtarvix-0.dll.a judged $# files under Wine as the Linux tool does"
