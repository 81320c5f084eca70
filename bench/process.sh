#!/usr/bin/env bash
# Whole-process cost of the tool against its own start-up, side by side (hyperfine, medians):
#   bench/process.sh BUILD_DIR [OTHER_TOOL]
# `tarvix --version` is the floor; `judge` runs on the 200 MB-style file, on the 600-fragment
# file (both written by the read-cost benchmark) and once over the corpus files. OTHER_TOOL, a
# tarvix binary of another build (e.g. before a change), is measured in the same run.
set -euo pipefail
build=${1:?usage: bench/process.sh BUILD_DIR [OTHER_TOOL]}
other=${2:-}
corpus=${TARVIX_CORPUS_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus}
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
TARVIX_BENCH_FIXTURES=$fixtures "$build/bin/tarvix_bench" --benchmark_filter=BM_Floor600Fragments \
    --benchmark_min_time=0.01s >/dev/null 2>&1
files=()
for f in "$corpus"/*; do
    case $f in *.md | *.tsv) ;; *) files+=("$f") ;; esac
done
for tool in "$build/bin/tarvix" $other; do
    echo "== $tool"
    hyperfine -N --warmup 20 --runs "${RUNS:-200}" --style basic --export-json "$fixtures/out.json" \
        "$tool --version" \
        "$tool judge $fixtures/tarvix-read-cost-200mb.mp4" \
        "$tool judge $fixtures/tarvix-read-cost-600frag.mp4" \
        "$tool judge ${files[*]}" >/dev/null
    python3 - "$fixtures/out.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
floor = runs[0]["median"]
for name, r in zip(["--version", "judge 200 MB-style", "judge 600 fragments", f"judge corpus"], runs):
    cpu = (r["user"] + r["system"]) * 1e3
    print(f"{name:22s} median {r['median'] * 1e3:7.3f} ms  ({r['median'] / floor:4.2f} x --version)  cpu {cpu:6.3f} ms")
PY
done
