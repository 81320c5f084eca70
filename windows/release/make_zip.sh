#!/usr/bin/env bash
# Makes the Windows release archive of one architecture, tarvix-VERSION-windows-ARCH.zip, from the
# installed trees of its builds:
#   make_zip.sh ARCH API_BUILD OUT_DIR [TARVIX_DLL_BUILD]
# API_BUILD is a build of that architecture configured with TARVIX_WINDOWS_API (the C API DLL, the
# tool, the header, tarvix.pc); for i686, TARVIX_DLL_BUILD is the build of Tarvix.dll, whose
# TarvixDll component (the DLL, its import library and .def) joins the archive as it was built.
# The archive holds one folder, named as the archive, with bin/, include/, lib/ and share/, and the
# README, the changelog, the licence and README-windows.txt (what each file is for) at its top.
# Its files carry the time of the last commit, so the same sources give the same archive. Prints
# the archive's path.
set -euo pipefail
usage="usage: make_zip.sh ARCH API_BUILD OUT_DIR [TARVIX_DLL_BUILD]"
arch=${1:?$usage}
api_build=$(realpath "${2:?$usage}")
out=${3:?$usage}
dll_build=${4:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

case $arch in
    x86_64) [[ -z $dll_build ]] || { echo "make_zip.sh: Tarvix.dll is 32-bit: no TARVIX_DLL_BUILD for x86_64" >&2; exit 2; } ;;
    i686) [[ -n $dll_build ]] || { echo "make_zip.sh: the i686 archive needs the Tarvix.dll build" >&2; exit 2; } ;;
    *) echo "make_zip.sh: unknown architecture $arch (x86_64 or i686)" >&2; exit 2 ;;
esac
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$api_build/CMakeCache.txt")
[[ -n $version ]] || { echo "make_zip.sh: $api_build is not a configured build" >&2; exit 2; }
grep -q '^TARVIX_WINDOWS_API:BOOL=ON$' "$api_build/CMakeCache.txt" ||
    { echo "make_zip.sh: $api_build is not configured with TARVIX_WINDOWS_API" >&2; exit 2; }

name=tarvix-$version-windows-$arch
mkdir -p "$out"
out=$(realpath "$out")
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"

# The C API DLL and the tool stripped of their symbol tables; Tarvix.dll as it was built and tested.
cmake --install "$api_build" --prefix "$stage" --strip >/dev/null
if [[ -n $dll_build ]]; then
    cmake --install "$(realpath "$dll_build")" --prefix "$stage" --component TarvixDll >/dev/null
fi
# The documents at the top, where a user who unzips the archive looks first.
mv "$stage"/share/doc/tarvix/* "$stage"/
rmdir "$stage/share/doc/tarvix" "$stage/share/doc"

mtime=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
# The files in a fixed order, not the order the disk lists them in (folders are implied by them).
(cd "$out" && find "$name" -type f | LC_ALL=C sort >"$name.files" &&
    cmake -E tar cf "$name.zip" --format=zip --mtime="$(date -u -d "@$mtime" '+%Y-%m-%d %H:%M:%S') UTC" \
        --files-from="$name.files")
rm -rf "$stage" "$out/$name.files"
echo "$out/$name.zip"
