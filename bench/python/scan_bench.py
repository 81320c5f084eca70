"""tarvix.scan against the tool's scan over the same tree, side by side in one run.

    python3 bench/python/scan_bench.py BUILD [TREE...]   (folders; a generated tree by default)

BUILD is a build folder: its lib/libtarvix.so.0 is the library the module calls, its bin/tarvix the
tool. Without TREE, a tree of small movie files is written to a scratch folder (--files of them in
--folders folders, copies of the bundled samples), the library of many small files where the scan's
own cost shows most; the first scan warms the cache. Each round scans the tree once with the tool
(`tarvix scan --json -q -j N`, its lines to /dev/null; its process start included) and once with
`for r in tarvix.scan(TREE, N)` in this process, in turns; the figures are the medians of the
rounds, files per second, and the ratio Python / tool (1.0: the tool's rate). The machine may be
shared: the ratio, taken in turns, is what counts.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def build_tree(root, samples, files, folders):
    names = sorted(n for n in os.listdir(samples) if n.endswith((".m4a", ".mp4", ".mov")))
    for i in range(files):
        folder = os.path.join(root, "f%03d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        name = names[i % len(names)]
        shutil.copyfile(os.path.join(samples, name), os.path.join(folder, "%06d-%s" % (i, name)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("trees", nargs="*")
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--folders", type=int, default=100)
    parser.add_argument("--jobs", type=int, nargs="*", default=[1, 4, os.cpu_count() or 1])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["TARVIX_LIBRARY"] = os.path.join(build, "lib", "libtarvix.so.0")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import tarvix

    tool = os.path.join(build, "bin", "tarvix")
    scratch = None
    trees = args.trees
    if not trees:
        scratch = tempfile.mkdtemp(prefix="tarvix-scan-bench-")
        build_tree(scratch, os.path.join(build, "samples"), args.files, args.folders)
        trees = [scratch]
    try:
        for tree in trees:
            count = sum(1 for _ in tarvix.scan(tree))  # warms the cache
            print("%s: %d files" % (tree, count))
            for jobs in args.jobs:
                tool_rates, python_rates = [], []
                for _ in range(args.rounds):
                    started = time.perf_counter()
                    subprocess.run([tool, "scan", "--json", "-q", "-j", str(jobs), tree], stdout=subprocess.DEVNULL,
                                   check=False)
                    tool_rates.append(count / (time.perf_counter() - started))
                    started = time.perf_counter()
                    seen = sum(1 for _ in tarvix.scan(tree, jobs))
                    python_rates.append(seen / (time.perf_counter() - started))
                tool_rate, python_rate = statistics.median(tool_rates), statistics.median(python_rates)
                print("  jobs %4d: tool %9.0f files/s, tarvix.scan %9.0f files/s, ratio %.2f"
                      % (jobs, tool_rate, python_rate, python_rate / tool_rate))
    finally:
        if scratch:
            shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
