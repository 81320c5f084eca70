#!/usr/bin/env bash
# Builds the consumer project against Tarvix and runs it on the bundled samples.
#   run_consumer_test.sh MODE WORK_DIR
# MODE: installed    install the build into WORK_DIR/prefix, check what was installed, then build
#                    the consumer with find_package and, from C and C++, with pkg-config
#       subdirectory | fetchcontent    build the consumer with the source tree inside it
# The build passes the rest in the environment: TARVIX_BUILD_DIR, TARVIX_SOURCE_DIR,
# TARVIX_SAMPLES_DIR, TARVIX_VERSION, TARVIX_LIBDIR, TARVIX_INCLUDEDIR, TARVIX_BINDIR,
# TARVIX_MANDIR, TARVIX_WITH_TOOL, CC, CXX, PKG_CONFIG_EXECUTABLE.
# Exit status 77 means skipped.
set -euo pipefail
mode=${1:?usage: run_consumer_test.sh MODE WORK_DIR}
work=${2:?usage: run_consumer_test.sh MODE WORK_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=${TARVIX_CONSUMER_JOBS:-4}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"

# Runs a consumer on the protected and the clear sample: "VERSION 1" and "VERSION 0".
check_consumer() {
    local what=$1
    shift
    local got
    for pair in "protected-audio.m4a 1" "clear-video.mp4 0"; do
        local sample=${pair% *} want=${pair#* }
        if ! got=$("$@" "$TARVIX_SAMPLES_DIR/$sample"); then
            fail "$what: exited with an error on $sample"
        elif [[ $got != "$TARVIX_VERSION $want" ]]; then
            fail "$what: $sample gave '$got', expected '$TARVIX_VERSION $want'"
        fi
    done
}

configure_consumer() {
    local build=$1
    shift
    cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
        -DCMAKE_BUILD_TYPE=Release "$@" >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log" >&2; return 1; }
    cmake --build "$build" -j"$jobs" >"$build.build.log" 2>&1 || { cat "$build.build.log" >&2; return 1; }
}

if [[ $mode == installed ]]; then
    prefix=$work/prefix
    cmake --install "$TARVIX_BUILD_DIR" --prefix "$prefix" >"$work/install.log"
    libdir=$prefix/$TARVIX_LIBDIR
    major=${TARVIX_VERSION%%.*}

    # The versioned library: the development link, the SONAME link and the file itself.
    [[ -f $libdir/libtarvix.so.$TARVIX_VERSION && ! -L $libdir/libtarvix.so.$TARVIX_VERSION ]] ||
        fail "no library file libtarvix.so.$TARVIX_VERSION"
    [[ $(readlink "$libdir/libtarvix.so.$major") == "libtarvix.so.$TARVIX_VERSION" ]] ||
        fail "libtarvix.so.$major does not link to libtarvix.so.$TARVIX_VERSION"
    [[ $(readlink "$libdir/libtarvix.so") == "libtarvix.so.$major" ]] ||
        fail "libtarvix.so does not link to libtarvix.so.$major"
    soname=$(objdump -p "$libdir/libtarvix.so.$TARVIX_VERSION" | awk '$1 == "SONAME" {print $2}')
    [[ $soname == "libtarvix.so.$major" ]] || fail "SONAME is '$soname', expected libtarvix.so.$major"
    exported=$(nm -D --defined-only "$libdir/libtarvix.so.$TARVIX_VERSION" | awk '$2 != "A" {print $3}')
    [[ $exported == "JudgeMP4HaveDRM@@TARVIX_$major" ]] ||
        fail "the library exports '$exported', expected only JudgeMP4HaveDRM in version node TARVIX_$major"

    for f in "$TARVIX_INCLUDEDIR/tarvix.h" "$TARVIX_INCLUDEDIR/tarvix_version.h" \
        "$TARVIX_LIBDIR/cmake/Tarvix/TarvixConfig.cmake" "$TARVIX_LIBDIR/cmake/Tarvix/TarvixConfigVersion.cmake" \
        "$TARVIX_LIBDIR/cmake/Tarvix/TarvixTargets.cmake" "$TARVIX_LIBDIR/pkgconfig/tarvix.pc"; do
        [[ -f $prefix/$f ]] || fail "not installed: $f"
    done
    if [[ $TARVIX_WITH_TOOL == ON ]]; then
        [[ -f $prefix/$TARVIX_MANDIR/man1/tarvix.1 ]] || fail "not installed: the manual page"
        tool_version=$("$prefix/$TARVIX_BINDIR/tarvix" --version) || fail "the installed tool does not run"
        [[ $tool_version == "tarvix $TARVIX_VERSION" ]] ||
            fail "the tool says '$tool_version', the header says $TARVIX_VERSION"
        verdict=$("$prefix/$TARVIX_BINDIR/tarvix" judge "$TARVIX_SAMPLES_DIR/protected-audio.m4a") ||
            fail "the installed tool failed on a sample"
        [[ ${verdict%%$'\t'*} == protected ]] || fail "the installed tool judged the protected sample '$verdict'"
    fi

    # find_package, with the build tree's run path.
    if configure_consumer "$work/find-package" -DTARVIX_CONSUME=package -DCMAKE_PREFIX_PATH="$prefix" \
        -DTARVIX_WANT="$TARVIX_VERSION"; then
        check_consumer "find_package, C" "$work/find-package/consumer_c"
        check_consumer "find_package, C++" "$work/find-package/consumer_cxx"
    else
        fail "the consumer does not build with find_package"
    fi
    # The package answers for its own major version only.
    if cmake -S "$here" -B "$work/next-major" -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
        -DCMAKE_PREFIX_PATH="$prefix" -DTARVIX_CONSUME=package -DTARVIX_WANT=$((major + 1)) >/dev/null 2>&1; then
        fail "find_package(Tarvix $((major + 1))) accepted version $TARVIX_VERSION"
    fi

    # pkg-config, from C99 and C++.
    with_libdir() { LD_LIBRARY_PATH=$libdir "$@"; }
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    unset PKG_CONFIG_LIBDIR
    pc=$PKG_CONFIG_EXECUTABLE
    [[ $($pc --modversion tarvix) == "$TARVIX_VERSION" ]] || fail "pkg-config gives version '$($pc --modversion tarvix)'"
    read -r -a cflags <<<"$($pc --cflags tarvix)"
    read -r -a libs <<<"$($pc --libs tarvix)"
    if "$CC" -std=c99 -Wall -Wextra -pedantic -Werror "${cflags[@]}" "$here/consumer.c" "${libs[@]}" -o "$work/pc_c"; then
        check_consumer "pkg-config, C" with_libdir "$work/pc_c"
    else
        fail "the C consumer does not build with pkg-config"
    fi
    if "$CXX" -std=c++17 -Wall -Wextra -pedantic -Werror "${cflags[@]}" -I"$here" "$here/consumer.cpp" "${libs[@]}" -o "$work/pc_cxx"; then
        check_consumer "pkg-config, C++" with_libdir "$work/pc_cxx"
    else
        fail "the C++ consumer does not build with pkg-config"
    fi
else
    if configure_consumer "$work/build" -DTARVIX_CONSUME="$mode" -DTARVIX_SOURCE_DIR="$TARVIX_SOURCE_DIR"; then
        check_consumer "$mode, C" "$work/build/consumer_c"
        check_consumer "$mode, C++" "$work/build/consumer_cxx"
    else
        fail "the consumer does not build with $mode"
    fi
fi

if ((failures)); then
    echo "$mode: $failures failures" >&2
    exit 1
fi
echo "$mode: the consumer builds and judges the samples"
