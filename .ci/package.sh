#!/usr/bin/env bash
# The release packages, as a user takes them: CPack makes the Debian packages tarvix and
# libtarvix-dev and the .tar.gz; the packages are installed on this machine with dpkg, the
# installed tool judges the bundled samples, a C program is built against the installed library
# through pkg-config and run, the Python module is installed into a virtual environment and judges
# through the installed library, and the packages are removed again (purged), leaving none of their
# files.
# Needs root (dpkg -i). Run last in CI, so that no other step can find the installed library.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
build=build-package
packages=(tarvix libtarvix-dev)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    echo "package.sh: $package is already installed; remove it first (dpkg -r $package)" >&2
    exit 1
  fi
done

rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTARVIX_WERROR=ON \
  -DTARVIX_BUILD_TESTS=OFF -DTARVIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
(cd "$build" && cpack -G "DEB;TGZ" >cpack.log) || { cat "$build/cpack.log"; exit 1; }

version=$(sed -n 's/^project(Tarvix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
runtime=$build/tarvix_${version}_${arch}.deb
development=$build/libtarvix-dev_${version}_${arch}.deb
archive=$(ls "$build"/tarvix-"$version"-*.tar.gz)
ls -l "$runtime" "$development" "$archive"

# What each package declares and holds.
dpkg-deb -f "$runtime" Depends | grep -q 'zlib1g' || fail "tarvix does not depend on zlib1g"
development_depends=$(dpkg-deb -f "$development" Depends)
grep -q "tarvix (= $version)" <<<"$development_depends" || fail "libtarvix-dev does not depend on tarvix $version"
if grep -q TARVIX_BUILD_STATIC:BOOL=ON "$build/CMakeCache.txt"; then
  grep -q zlib1g-dev <<<"$development_depends" || fail "libtarvix-dev holds the static library but does not depend on zlib1g-dev"
fi
multiarch=$(cc -print-multiarch)
runtime_files=$(dpkg-deb -c "$runtime" | awk '{print $6}')
development_files=$(dpkg-deb -c "$development" | awk '{print $6}')
for f in ./usr/bin/tarvix "./usr/lib/$multiarch/libtarvix.so.$version" ./usr/share/man/man1/tarvix.1 \
  ./usr/share/doc/tarvix/copyright ./usr/share/doc/tarvix/LICENSE ./usr/share/bash-completion/completions/tarvix \
  ./usr/share/tarvix/schemas/judge.schema.json ./usr/share/tarvix/schemas/scan.schema.json \
  ./usr/share/tarvix/schemas/protection.schema.json ./usr/share/tarvix/schemas/inspect.schema.json; do
  grep -qxF -- "$f" <<<"$runtime_files" || fail "tarvix does not hold $f"
done
for f in ./usr/include/tarvix.h "./usr/lib/$multiarch/libtarvix.so" "./usr/lib/$multiarch/pkgconfig/tarvix.pc" \
  "./usr/lib/$multiarch/cmake/Tarvix/TarvixConfig.cmake" $(grep -q TARVIX_BUILD_STATIC:BOOL=ON "$build/CMakeCache.txt" &&
    echo "./usr/lib/$multiarch/libtarvix.a"); do
  grep -qxF -- "$f" <<<"$development_files" || fail "libtarvix-dev does not hold $f"
done
if grep -q '^\./usr/include/' <<<"$runtime_files"; then fail "tarvix holds development files"; fi
archive_files=$(tar -tzf "$archive")
grep -q "/bin/tarvix$" <<<"$archive_files" || fail "the archive holds no tool"
grep -q "/include/tarvix.h$" <<<"$archive_files" || fail "the archive holds no header"
grep -q "/lib/$multiarch/libtarvix.so.$version$" <<<"$archive_files" || fail "the archive holds no library"

# Installed, used, removed; removed also when a check above or below fails.
installed_list=$build/installed-files
remove_packages() {
  dpkg --purge "${packages[@]}" >"$build/dpkg-remove.log" 2>&1 || { cat "$build/dpkg-remove.log"; return 1; }
}
trap remove_packages EXIT
dpkg -i "$runtime" "$development" >"$build/dpkg-install.log" 2>&1 || { cat "$build/dpkg-install.log"; exit 1; }
dpkg -L "${packages[@]}" >"$installed_list"

# The installed tool judges the samples as the build's own tool does.
samples=("$build"/samples/*)
[[ $(command -v tarvix) == /usr/bin/tarvix ]] || fail "tarvix on PATH is $(command -v tarvix), not /usr/bin/tarvix"
[[ $(/usr/bin/tarvix --version) == "tarvix $version" ]] || fail "the installed tool says '$(/usr/bin/tarvix --version)'"
installed_verdicts=$(/usr/bin/tarvix judge "${samples[@]}") || fail "the installed tool failed on the samples"
[[ $installed_verdicts == "$("$build/bin/tarvix" judge "${samples[@]}")" ]] ||
  fail "the installed tool's verdicts differ from the build's"
grep -Eq "^protected	$build/samples/protected-audio\.m4a(	|$)" <<<"$installed_verdicts" ||
  fail "the installed tool did not call the protected sample protected"
echo "$installed_verdicts"

# A C program against the installed library, found by pkg-config in the system's folders alone.
consumer=$build/consumer
(unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
  read -r -a flags <<<"$(pkg-config --cflags --libs tarvix)"
  [[ $(pkg-config --modversion tarvix) == "$version" ]] || { echo "pkg-config gives $(pkg-config --modversion tarvix)" >&2; exit 1; }
  cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c "${flags[@]}" -o "$consumer") ||
  fail "the C program does not build against the installed library"
if [[ -x $consumer ]]; then
  for pair in "protected-audio.m4a 1" "clear-video.mp4 0"; do
    got=$(env -u LD_LIBRARY_PATH "$consumer" "$build/samples/${pair% *}") || fail "the C program failed on ${pair% *}"
    [[ $got == "$version ${pair#* }" ]] || fail "the C program printed '$got' for ${pair% *}"
  done
  loaded=$(ldd "$consumer")
  grep -Eq "libtarvix\.so\.0 => (/usr)?/lib/$multiarch/libtarvix\.so\.0" <<<"$loaded" ||
    fail "the C program does not load the installed library: $loaded"
fi

# A CMake project against the installed package, found in the system's folders: the shared library,
# and the static one when the package holds it.
cmake_consumer=$build/cmake-consumer
if cmake -S tests/consumer -B "$cmake_consumer" -DTARVIX_CONSUME=package -DTARVIX_WANT="$version" \
  >"$build/cmake-consumer.log" 2>&1 && cmake --build "$cmake_consumer" -j"$jobs" >>"$build/cmake-consumer.log" 2>&1; then
  got=$(env -u LD_LIBRARY_PATH "$cmake_consumer/consumer_c" "$build/samples/protected-audio.m4a") ||
    fail "the CMake consumer failed on the protected sample"
  [[ ${got:-} == "$version 1" ]] || fail "the CMake consumer printed '${got:-}'"
  if grep -qxF "./usr/lib/$multiarch/libtarvix.a" <<<"$development_files"; then
    [[ -x $cmake_consumer/api_consumer_static ]] || fail "the CMake consumer found no Tarvix::tarvix_static"
  fi
else
  cat "$build/cmake-consumer.log"
  fail "a CMake project does not build against the installed package"
fi

# The Python module installed into a virtual environment, as the README shows, loads the installed
# library through the system's loader.
venv=$PWD/$build/venv
if /usr/bin/python3 -m venv "$venv" >"$build/venv.log" 2>&1; then
  if "$venv/bin/pip" install --no-index --no-cache-dir --disable-pip-version-check \
    --config-settings library=system ./python >"$build/pip.log" 2>&1; then
    got=$(cd "$build" && env -u TARVIX_LIBRARY -u TARVIX_TOOL -u PYTHONPATH "$venv/bin/python" -c \
      'import tarvix; print(tarvix.judge("samples/protected-audio.m4a"), tarvix.judge("samples/clear-video.mp4"), tarvix.library_path())') ||
      fail "the Python module does not judge through the installed library"
    [[ ${got:-} == "True False libtarvix.so.0" ]] || fail "the Python module judged the samples and found its library as '${got:-}'"
  else
    cat "$build/pip.log"
    fail "pip install ./python into a virtual environment failed"
  fi
else
  cat "$build/venv.log"
  fail "python3 -m venv failed (python3-venv)"
fi

trap - EXIT
remove_packages || fail "dpkg --purge failed"
for package in "${packages[@]}"; do
  if dpkg-query -W "$package" >/dev/null 2>&1; then fail "dpkg still knows $package"; fi
done
while read -r f; do
  if [[ -L $f || (-e $f && ! -d $f) ]]; then fail "left behind: $f"; fi
done <"$installed_list"
if ldconfig -p | grep -q 'libtarvix'; then fail "the loader's cache still lists libtarvix"; fi

if ((failures)); then
  echo "package.sh: $failures failures" >&2
  exit 1
fi
echo "package.sh: the packages install, work and are removed cleanly"
