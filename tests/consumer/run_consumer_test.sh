#!/usr/bin/env bash
# Builds the consumer project against Tarvix and runs it on the bundled samples.
#   run_consumer_test.sh MODE WORK_DIR
# MODE: installed    install the build into WORK_DIR/prefix, check what was installed, then build
#                    the consumer with find_package and, from C and C++, with pkg-config
#       subdirectory | fetchcontent    build the consumer with the source tree inside it
# The build passes the rest in the environment: TARVIX_BUILD_DIR, TARVIX_SOURCE_DIR,
# TARVIX_SAMPLES_DIR, TARVIX_VERSION, TARVIX_LIBDIR, TARVIX_INCLUDEDIR, TARVIX_BINDIR,
# TARVIX_MANDIR, TARVIX_DATADIR, TARVIX_DOCDIR, TARVIX_WITH_TOOL, CC, CXX, PKG_CONFIG_EXECUTABLE.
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

# Runs an API consumer on three samples: the status, verdict and schemes of each.
check_api_consumer() {
    local what=$1
    shift
    local got
    for case in "protected-audio.m4a|protected 1 drms" "clear-video.mp4|clear 0 -" \
        "broken-protected-audio-bad-box-size.m4a|unparsed 0 drms"; do
        local sample=${case%%|*} want="$TARVIX_VERSION ${case#*|}"
        if ! got=$("$@" "$TARVIX_SAMPLES_DIR/$sample"); then
            fail "$what: exited with an error on $sample"
        elif [[ $got != "$want" ]]; then
            fail "$what: $sample gave '$got', expected '$want'"
        fi
    done
}

# An API consumer linked with the static library: it runs without the shared one.
check_static_consumer() {
    local what=$1 program=$2
    if [[ ! -x $program ]]; then
        fail "$what: not built"
        return
    fi
    if readelf -d "$program" | grep -q 'NEEDED.*libtarvix'; then
        fail "$what: needs the shared library"
    fi
    check_api_consumer "$what" "$program"
}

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
    # Every function of cmake/tarvix.abi, each in its node, and nothing else: JudgeMP4HaveDRM in the
    # node TARVIX_MAJOR as ever, the functions of 0.2.0 in TARVIX_0.2, those added since in the next
    # release's node TARVIX_0.3 (so a program using them is refused by the loader of a 0.2.0 library).
    exported=$(nm -D --defined-only --with-symbol-versions "$libdir/libtarvix.so.$TARVIX_VERSION" |
        awk '$2 != "A" {print $3}' | sort)
    wanted=$(grep -v -e '^#' -e '^$' "$TARVIX_SOURCE_DIR/cmake/tarvix.abi" | awk '{print $1 "@@" $2}' | sort)
    [[ $exported == "$wanted" ]] ||
        fail "the library exports '$(echo $exported)', expected '$(echo $wanted)'"
    for symbol in "JudgeMP4HaveDRM@@TARVIX_$major" tarvix_judge@@TARVIX_0.2 tarvix_free@@TARVIX_0.2 \
        tarvix_scan_open@@TARVIX_0.3 tarvix_result_line@@TARVIX_0.3; do
        grep -qx "$symbol" <<<"$exported" || fail "the library does not export $symbol"
    done

    for f in "$TARVIX_INCLUDEDIR/tarvix.h" "$TARVIX_INCLUDEDIR/tarvix_version.h" \
        "$TARVIX_LIBDIR/cmake/Tarvix/TarvixConfig.cmake" "$TARVIX_LIBDIR/cmake/Tarvix/TarvixConfigVersion.cmake" \
        "$TARVIX_LIBDIR/cmake/Tarvix/TarvixTargets.cmake" "$TARVIX_LIBDIR/pkgconfig/tarvix.pc"; do
        [[ -f $prefix/$f ]] || fail "not installed: $f"
    done
    # The licence (also as Debian's copyright file), the README, the changelog and the JSON schemas.
    for f in LICENSE copyright CHANGELOG.md README.md; do
        [[ -f $prefix/$TARVIX_DOCDIR/$f ]] || fail "not installed: $TARVIX_DOCDIR/$f"
    done
    grep -q '^License: Expat$' "$prefix/$TARVIX_DOCDIR/copyright" || fail "the copyright file names no licence"
    for schema in "$TARVIX_SOURCE_DIR"/schemas/*.schema.json; do
        cmp -s "$schema" "$prefix/$TARVIX_DATADIR/tarvix/schemas/${schema##*/}" || fail "not installed: the schema ${schema##*/}"
    done
    cmp -s "$TARVIX_SOURCE_DIR/LICENSE" "$prefix/$TARVIX_DOCDIR/LICENSE" || fail "the installed LICENSE differs"
    if [[ $TARVIX_WITH_TOOL == ON ]]; then
        [[ -f $prefix/$TARVIX_MANDIR/man1/tarvix.1 ]] || fail "not installed: the manual page"
        [[ -f $prefix/$TARVIX_DATADIR/bash-completion/completions/tarvix ]] || fail "not installed: the bash completion"
        [[ -f $prefix/$TARVIX_DATADIR/zsh/site-functions/_tarvix ]] || fail "not installed: the zsh completion"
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
        check_api_consumer "find_package, C API from C" "$work/find-package/api_consumer_c"
        # The program records each function it calls with the node the library gives it.
        needed=$(nm -D --undefined-only --with-symbol-versions "$work/find-package/api_consumer_c" |
            awk '$1 == "U" && $2 ~ /@TARVIX_/ {sub(/@/, "@@", $2); print $2}' | sort)
        unknown=$(comm -23 <(echo "$needed") <(echo "$wanted"))
        [[ -z $unknown ]] || fail "the C API consumer binds '$(echo $unknown)', which the library does not export so"
        for symbol in tarvix_judge@@TARVIX_0.2 tarvix_scan_open@@TARVIX_0.3; do
            grep -qx "$symbol" <<<"$needed" || fail "the C API consumer does not bind ${symbol/@@/@}"
        done
        check_api_consumer "find_package, C API from C++" "$work/find-package/api_consumer_cxx"
        check_static_consumer "find_package, static library" "$work/find-package/api_consumer_static"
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
    # With a run path to the library's folder, as the README shows for a prefix outside the
    # loader's path: the program runs without LD_LIBRARY_PATH.
    if "$CC" -std=c99 "${cflags[@]}" "$here/consumer.c" "${libs[@]}" -Wl,-rpath,"$($pc --variable=libdir tarvix)" \
        -o "$work/pc_c_rpath"; then
        check_consumer "pkg-config with a run path, C" env -u LD_LIBRARY_PATH "$work/pc_c_rpath"
    else
        fail "the C consumer does not build with pkg-config and a run path"
    fi
    if "$CXX" -std=c++17 -Wall -Wextra -pedantic -Werror "${cflags[@]}" -I"$here" "$here/consumer.cpp" "${libs[@]}" -o "$work/pc_cxx"; then
        check_consumer "pkg-config, C++" with_libdir "$work/pc_cxx"
    else
        fail "the C++ consumer does not build with pkg-config"
    fi
    # The README's example of the C API, as it stands there.
    sed -n '/^<!-- c-api-example/,/^```$/p' "$TARVIX_SOURCE_DIR/README.md" | sed '1,2d;$d' >"$work/readme_example.c"
    if [[ ! -s $work/readme_example.c ]]; then
        fail "no C API example in README.md"
    elif "$CC" -std=c99 -Wall -Wextra -pedantic -Werror "${cflags[@]}" "$work/readme_example.c" "${libs[@]}" \
        -o "$work/readme_example"; then
        for case in "protected-audio.m4a|protected"$'\t'"drms" "clear-video.mp4|clear"; do
            sample=${case%%|*}
            got=$(with_libdir "$work/readme_example" "$TARVIX_SAMPLES_DIR/$sample") ||
                fail "the README example failed on $sample"
            [[ $got == "${case#*|}" ]] || fail "the README example gave '$got' on $sample"
        done
        got=$(with_libdir "$work/readme_example" "$work/no-such-file.mp4") || fail "the README example failed on a missing file"
        [[ $got == unreadable$'\t'* ]] || fail "the README example gave '$got' on a missing file"
    else
        fail "the README example does not build"
    fi
    # The README's example of a scan: the tool's JSON lines of the samples' folder, in its order.
    sed -n '/^<!-- c-api-scan-example/,/^```$/p' "$TARVIX_SOURCE_DIR/README.md" | sed '1,2d;$d' >"$work/readme_scan.c"
    if [[ ! -s $work/readme_scan.c ]]; then
        fail "no C API scan example in README.md"
    elif "$CC" -std=c99 -Wall -Wextra -pedantic -Werror "${cflags[@]}" "$work/readme_scan.c" "${libs[@]}" \
        -o "$work/readme_scan"; then
        got=$(with_libdir "$work/readme_scan" "$TARVIX_SAMPLES_DIR" "$work/no-such-file.mp4") ||
            fail "the README scan example failed"
        if [[ -x $prefix/bin/tarvix ]]; then
            # The tool exits with 1: one path cannot be read.
            want=$("$prefix/bin/tarvix" scan --json -q "$TARVIX_SAMPLES_DIR" "$work/no-such-file.mp4" || true)
            [[ $got == "$want" ]] || fail "the README scan example gave '$got', the tool '$want'"
        fi
        [[ $(wc -l <<<"$got") -eq 7 && $got == *'"status": "unreadable"'* ]] ||
            fail "the README scan example gave '$got'"
    else
        fail "the README scan example does not build"
    fi
    # The static library through pkg-config --static: Libs.private brings what it needs, so a C
    # program links it with the C compiler.
    [[ -f $libdir/libtarvix.a ]] || fail "not installed: the static library libtarvix.a"
    # The archive defines the same public functions, and keeps every other name of its own local.
    static_defined=$(nm -g --defined-only "$libdir/libtarvix.a" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort)
    [[ $static_defined == "$(echo "$wanted" | sed 's/@@.*//' | sort)" ]] ||
        fail "the static library defines '$(echo $static_defined)'"
    read -r -a static_libs <<<"$($pc --static --libs tarvix | sed 's/-ltarvix /-Wl,-Bstatic -ltarvix -Wl,-Bdynamic /')"
    if "$CC" -std=c99 -Wall -Wextra -pedantic -Werror "${cflags[@]}" "$here/api_consumer.c" "${static_libs[@]}" \
        -o "$work/pc_api_static"; then
        check_static_consumer "pkg-config --static, C API from C" "$work/pc_api_static"
    else
        fail "the C API consumer does not link the static library with pkg-config --static"
    fi
    if "$CC" -std=c99 -Wall -Wextra -pedantic -Werror "${cflags[@]}" "$here/api_consumer.c" "${libs[@]}" -o "$work/pc_api_c"; then
        check_api_consumer "pkg-config, C API from C" with_libdir "$work/pc_api_c"
    else
        fail "the C API consumer does not build with pkg-config"
    fi
else
    if configure_consumer "$work/build" -DTARVIX_CONSUME="$mode" -DTARVIX_SOURCE_DIR="$TARVIX_SOURCE_DIR"; then
        check_consumer "$mode, C" "$work/build/consumer_c"
        check_consumer "$mode, C++" "$work/build/consumer_cxx"
        check_api_consumer "$mode, C API from C" "$work/build/api_consumer_c"
        check_api_consumer "$mode, C API from C++" "$work/build/api_consumer_cxx"
        check_static_consumer "$mode, static library" "$work/build/api_consumer_static"
    else
        fail "the consumer does not build with $mode"
    fi
fi

if ((failures)); then
    echo "$mode: $failures failures" >&2
    exit 1
fi
echo "$mode: the consumer builds and judges the samples"
