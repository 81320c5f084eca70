#!/usr/bin/env bash
# The Windows build and its tests, in one command: installs the cross compilers and Wine when
# missing, builds Tarvix.dll in build-win32/, checks its export and import tables, and compares
# its verdicts under Wine with the Linux build's; then builds the C API DLL libtarvix-0.dll for
# x86_64 and i686 (build-winapi-ARCH/), checks its tables, and runs a C99 program linked with its
# import library under Wine (wine64 for x86_64) on the bundled samples, against the Linux tool;
# checks tarvix.exe of the same builds, whose output under Wine must be the Linux tool's bytes;
# last, the release archives tarvix-VERSION-windows-ARCH.zip (build-release/), tarvix.exe in each,
# listed, unzipped and used as a user would; and the archive's tarvix.exe against the Linux tool
# over the corpus and the test fixtures, and in a scan of a tree with a link loop and a locked file.
#   bash .ci/windows.sh
# Uses the Linux build in build/ when it holds libtarvix.so (TARVIX_LINUX_BUILD names another);
# otherwise builds the Linux library, tool and samples in build-win32/linux-reference.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
win_build=$root/build-win32
jobs=${TARVIX_JOBS:-2}

install_missing() {
    local -a need=()
    command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686)
    command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
    [[ -f /usr/i686-w64-mingw32/include/zlib.h ]] || need+=(libz-mingw-w64-dev)
    command -v wine >/dev/null || need+=(wine)
    [[ -x /usr/lib/wine/wine64 ]] || need+=(wine64)
    command -v pkg-config >/dev/null || need+=(pkgconf)
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed' || need+=(wine32:i386)
    ((${#need[@]})) || return 0
    echo "installing ${need[*]}"
    local sudo=
    ((EUID == 0)) || sudo=sudo
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

linux_library_dir() {
    local build=${TARVIX_LINUX_BUILD:-$root/build}
    if [[ -f $build/lib/libtarvix.so ]]; then
        echo "$build/lib"
        return
    fi
    build=$win_build/linux-reference
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIX_BUILD_TESTS=OFF \
        -DTARVIX_BUILD_TOOL=ON -DTARVIX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j"$jobs" --target tarvix tarvix_cli tarvix_samples >/dev/null
    echo "$build/lib"
}

install_missing

echo "building Tarvix.dll"
cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARVIX_BUILD_TESTS=OFF -DTARVIX_BUILD_TOOL=OFF -DTARVIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$win_build" -j"$jobs" >/dev/null

bash "$root/windows/tests/check_dll_tables.sh" "$win_build/bin"

# Installed, the DLL, its import library and header serve a C99 program built with pkg-config.
rm -rf "$win_build/install"
cmake --install "$win_build" --prefix "$win_build/install" >/dev/null
read -r -a pc_flags <<<"$(PKG_CONFIG_PATH=$win_build/install/lib/pkgconfig pkg-config --cflags --libs tarvix)"
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror "$root/tests/consumer/consumer.c" "${pc_flags[@]}" \
    -o "$win_build/install/consumer.exe"
echo "installed: a C99 program links against the installed Tarvix.dll through pkg-config"

linux_lib=$(linux_library_dir)
linux_build=$(dirname "$linux_lib")

# Files to judge: the public corpus (TARVIX_CORPUS_DIR, or ../shared/corpus beside the clone), the
# bundled samples and the test suite's fixtures, when built.
dirs=()
corpus=${TARVIX_CORPUS_DIR:-$root/../shared/corpus}
if [[ -d $corpus ]]; then
    dirs+=("$corpus")
else
    echo "NOTE: no public corpus at $corpus (set TARVIX_CORPUS_DIR): its files are not judged"
fi
[[ -d $linux_build/samples ]] && dirs+=("$linux_build/samples")
if [[ -x $linux_build/bin/tarvix_tests ]]; then
    seeds=$win_build/seeds
    rm -rf "$seeds" && mkdir -p "$seeds"
    # Only to collect the fixtures: the Linux step reports the suite's own results.
    TARVIX_SEED_DIR=$seeds "$linux_build/bin/tarvix_tests" >/dev/null 2>&1 ||
        echo "NOTE: the Linux test suite failed while its fixtures were collected"
    dirs+=("$seeds")
fi

bash "$root/windows/tests/run_wine_tests.sh" "$win_build/bin" "$linux_lib" "$win_build/wine-tests" "${dirs[@]}"

# A few of the generated hostile files (huge runs, many compressed movies, many tracks, millions of
# fragments): both builds must give each the verdict it must get.
if [[ -x $linux_build/bin/tarvix_make_hostile ]]; then
    bash "$root/windows/tests/run_wine_hostile.sh" "$win_build/bin" "$win_build/wine-tests/linux_judge" \
        "$linux_build/bin/tarvix_make_hostile" "$win_build/wine-hostile"
else
    echo "NOTE: no tarvix_make_hostile in $linux_build/bin (the test suite is not built): the hostile files are not judged under Wine"
fi

# The C API DLL, libtarvix-0.dll, for each architecture: its own build, apart from Tarvix.dll's;
# then the release archive of that architecture, checked as a user unzips it (build-release/).
release=$root/build-release
for arch in x86_64 i686; do
    api_build=$root/build-winapi-$arch
    echo "building libtarvix-0.dll ($arch)"
    cmake -S "$root" -B "$api_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
        -DTARVIX_WINDOWS_API=ON -DCMAKE_BUILD_TYPE=Release -DTARVIX_WERROR=ON -DTARVIX_BUILD_TESTS=OFF \
        -DTARVIX_BUILD_TOOL=ON -DTARVIX_BUILD_BENCH=OFF -DTARVIX_INSTALL=ON >/dev/null
    cmake --build "$api_build" -j"$jobs" >/dev/null
    bash "$root/windows/tests/check_api_dll.sh" "$arch" "$api_build" "$linux_build/bin/tarvix" \
        "$api_build/consumer-test" "$linux_build"/samples/*
    # tarvix.exe of the same build: static, and the Linux tool's bytes under Wine.
    TARVIX_WINEPREFIX_TOOL=$api_build/wineprefix bash "$root/windows/tests/check_tool_exe.sh" "$arch" "$api_build" \
        "$linux_build/bin/tarvix" "$api_build/tool-test" "$linux_build"/samples/*

    # Tarvix.dll joins the 32-bit archive only.
    dll_build=() dll_check=()
    if [[ $arch == i686 ]]; then
        dll_build=("$win_build") dll_check=(--tarvix-dll "$win_build/bin/Tarvix.dll")
    fi
    zip=$(bash "$root/windows/release/make_zip.sh" "$arch" "$api_build" "$release" "${dll_build[@]}")
    TARVIX_WINEPREFIX_ZIP=$api_build/wineprefix bash "$root/windows/tests/check_release_zip.sh" --tool "$arch" "$zip" \
        "$release/check-$arch" "$linux_build/bin/tarvix" "${dll_check[@]}" "$linux_build"/samples/*
    # The archive's tarvix.exe: the Linux tool's bytes over the corpus, the samples and the test
    # fixtures; the Linux scan's statuses over a tree with non-ASCII names, a link loop and a file
    # held open with no sharing.
    exe=$release/check-$arch/unzipped/bin/tarvix.exe
    TARVIX_WINEPREFIX_TOOL=$api_build/wineprefix bash "$root/windows/tests/compare_tool.sh" "$arch" "$exe" \
        "$linux_build/bin/tarvix" "$release/tool-$arch" "${dirs[@]}"
    TARVIX_WINEPREFIX_TOOL=$api_build/wineprefix bash "$root/windows/tests/compare_scan.sh" "$arch" "$exe" \
        "$linux_build/bin/tarvix" "$release/scan-$arch" "$linux_build/samples"
done
