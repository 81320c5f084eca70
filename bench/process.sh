#!/usr/bin/env bash
# Whole-process cost of the tool against its own start-up, side by side (hyperfine, medians):
#   bench/process.sh BUILD_DIR [OTHER_TOOL]
# (then, on the muxer-made files, against mediainfo: see the end)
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

# The muxer-made files (bench/make_muxed.sh, kept in BUILD_DIR/bench-files): the tool's judge on the
# 200 MB file and on the 1,000,000-sample file against `mediainfo --Output=JSON` on the same files,
# in one hyperfine run, and the judge's peak memory on the 4,000,000-sample file.
muxed=${TARVIX_BENCH_MUXED_DIR:-$build/bench-files}
if command -v ffmpeg >/dev/null && bash "$(dirname "$0")/make_muxed.sh" "$muxed"; then
    tool=$build/bin/tarvix
    commands=()
    for f in large-200mb loop-1m; do
        commands+=("$tool judge $muxed/$f.mp4")
        if command -v mediainfo >/dev/null; then commands+=("mediainfo --Output=JSON $muxed/$f.mp4"); fi
    done
    hyperfine -N --warmup 5 --runs "${MUXED_RUNS:-40}" --style basic --export-json "$fixtures/muxed.json" \
        "${commands[@]}" >/dev/null
    python3 - "$fixtures/muxed.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
by = {r["command"]: r["median"] for r in runs}
for r in runs:
    print(f"{r['command'].split('/')[-1]:>18s} {r['command'].split()[0].split('/')[-1]:9s} median {r['median'] * 1e3:8.3f} ms")
for name in ("large-200mb", "loop-1m"):
    judge = [m for c, m in by.items() if c.endswith(name + ".mp4") and " judge " in c]
    info = [m for c, m in by.items() if c.endswith(name + ".mp4") and c.startswith("mediainfo")]
    if judge and info:
        print(f"{name}: judge takes {judge[0] / info[0]:.4f} of mediainfo's time (1/{info[0] / judge[0]:.1f}; the goal is 1/15)")
PY
    if [[ -x /usr/bin/time ]]; then
        /usr/bin/time -f "judge of loop-4m: peak memory %M KiB" "$tool" judge "$muxed/loop-4m.mp4" >/dev/null
    fi
fi
