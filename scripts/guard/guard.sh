#!/usr/bin/env bash
# The behaviour guard: `tarvix inspect --json` over every input we have, so that a refactor or a
# speed-up can be shown to change nothing (or exactly what it meant to change).
#
#   scripts/guard/guard.sh inputs DIR BUILD [FUZZ_CORPUS...]
#       DIR/seeds (every whole-file test fixture, from the suite of BUILD), DIR/corrupt, DIR/corpus
#       (TARVIX_CORPUS_DIR or ../shared/corpus), DIR/samples (BUILD/samples), DIR/fuzz (the given
#       libFuzzer corpora) and DIR/mut (12,000 seeded mutations of all of them).
#   scripts/guard/guard.sh run TARVIX DIR OUT
#       OUT/<input> = the tool's inspect --json output and its exit status, for every input.
#   python3 scripts/guard/compare.py OUT_A OUT_B [KEY,...]
#       the inputs whose outputs differ; top-level KEYs are left out of the comparison.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"

case "${1:-}" in
  inputs)
    dir=$2 build=$(cd "$3" && pwd); shift 3
    rm -rf "$dir" && mkdir -p "$dir"/{seeds,corrupt,corpus,samples,fuzz,mut}
    TARVIX_SEED_DIR="$(cd "$dir" && pwd)/seeds" ctest --test-dir "$build" -j"$(nproc)" >/dev/null || true
    cp "$top"/tests/corrupt/* "$dir/corrupt/"
    rm -f "$dir/corrupt/EXPECTED.tsv"
    corpus=${TARVIX_CORPUS_DIR:-$top/../shared/corpus}
    if [ -d "$corpus" ]; then
      find "$corpus" -maxdepth 1 -type f ! -name '*.md' ! -name '*.tsv' -exec cp {} "$dir/corpus/" \;
    fi
    cp "$build"/samples/* "$dir/samples/" 2>/dev/null || true
    for f in "$@"; do cp "$f"/* "$dir/fuzz/" 2>/dev/null || true; done
    python3 "$here/mutate.py" "$dir" "$dir/mut" 12000
    echo "$(find "$dir" -type f | wc -l) inputs in $dir"
    ;;
  run)
    tool=$(readlink -f "$2") dir=$3 out=$4
    rm -rf "$out" && mkdir -p "$out"
    (cd "$dir" && find . -type f | sort | sed 's|^\./||') > "$out/.list"
    export tool out
    (cd "$dir" && xargs -a "$out/.list" -P "$(nproc)" -n 50 bash -c \
      'for f; do o="$out/${f//\//__}"; timeout 20 "$tool" inspect --json "$f" >"$o" 2>/dev/null; echo "exit $?" >>"$o"; done' _)
    echo "$(wc -l <"$out/.list") inputs inspected into $out"
    ;;
  *)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
