"""What a call from Python costs against the same call from C, and how Python threads scale.

    python3 bench/python/python_bench.py BUILD [PATH...]     (files or folders; the corpus by default)

BUILD is a build folder: its lib/libtarvix.so.0 is the library both sides call, its
bin/tarvix_api_calls the C side. Every figure is taken side by side in one run, C and Python in
turns, the median of the repetitions; the machine may be shared, so the ratios are what counts.

  calls    nanoseconds per call over every file of FOLDER, from C (tarvix_judge) and from Python
           (tarvix.status, tarvix.judge), for a path, a buffer in memory and a reader (a file object),
           and the JSON of the report and the model by the path; the ratio Python / C
           (bench/make_muxed.sh DIR writes files as FFmpeg's muxer does: a long movie's tables make
           calls of milliseconds, where the corpus's are of tens of microseconds)
  threads  files per second with 1 and with N threads (15 by default), each judging every file by
           its path; scaling = rate(N) / (N * rate(1)), from C and from Python; and the bound
           Amdahl's law sets from the time a Python call holds the GIL
"""
import argparse
import io
import logging
import os
import statistics
import subprocess
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("paths", nargs="*", default=[os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                                   "shared", "corpus")])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--threads", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=0.5, help="about how long each measurement runs")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    os.environ["TARVIX_LIBRARY"] = os.path.join(build, "lib", "libtarvix.so.0")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
    import tarvix

    logging.disable(logging.CRITICAL)  # the corpus has files with the parser's diagnostic
    c_side = os.path.join(build, "bin", "tarvix_api_calls")
    files = []
    for path in options.paths:
        if os.path.isdir(path):
            files += sorted(os.path.join(path, n) for n in os.listdir(path) if os.path.isfile(os.path.join(path, n)))
        else:
            files.append(path)
    data = []
    for f in files:
        with open(f, "rb") as handle:
            data.append(memoryview(handle.read()))
    print("library %s (%s), %d files (%s), %.1f MB" % (tarvix.library_path(), tarvix.version(), len(files),
                                                      " ".join(options.paths), sum(len(d) for d in data) / 1e6))

    # Rounds so that one measurement takes about options.seconds.
    start = time.perf_counter()
    for f in files:
        tarvix.status(f)
    per_pass = time.perf_counter() - start
    rounds = max(1, int(options.seconds / max(per_pass, 1e-6)))

    def python_calls(function, sources):
        begin = time.perf_counter()
        for _ in range(rounds):
            for s in sources:
                function(s)
        return (time.perf_counter() - begin) * 1e9 / (rounds * len(sources))

    def c_calls(kind):
        out = subprocess.run([c_side, "calls", str(rounds), kind] + files, stdout=subprocess.PIPE, check=True)
        return float(out.stdout)

    handles = [open(f, "rb") for f in files]
    rows = [
        ("path", "path", lambda: python_calls(tarvix.status, files), "status"),
        ("path", "path", lambda: python_calls(tarvix.judge, files), "judge"),
        ("memory", "memory", lambda: python_calls(tarvix.status, data), "status"),
        ("reader", "reader", lambda: python_calls(tarvix.status, handles), "status"),
        ("path", "protection", lambda: python_calls(tarvix.protection_json, files), "protection_json"),
        ("path", "inspect", lambda: python_calls(tarvix.inspect_json, files), "inspect_json"),
    ]
    print("\ncalls: ns per call, median of %d, %d passes over the files each" % (options.repetitions, rounds))
    print("%-8s %-16s %10s %10s %8s" % ("source", "python", "C", "Python", "Py / C"))
    held = None
    for source, kind, python, name in rows:
        cs, ps = [], []
        for _ in range(options.repetitions):
            cs.append(c_calls(kind))
            ps.append(python())
        c, p = statistics.median(cs), statistics.median(ps)
        print("%-8s %-16s %10.0f %10.0f %8.2f" % (source, name, c, p, p / c))
        if held is None:
            held = max(0.0, p - c) / p  # the share of a Python call outside the library (GIL held)
    for h in handles:
        h.close()

    # Threads.
    def python_rate(count, passes):
        done = [0] * count

        def work(index):
            judged = 0
            for _ in range(passes):
                for f in files:
                    tarvix.status(f)
                    judged += 1
            done[index] = judged

        threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
        begin = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return sum(done) / (time.perf_counter() - begin)

    def c_rate(count, passes):
        out = subprocess.run([c_side, "threads", str(count), str(passes)] + files, stdout=subprocess.PIPE, check=True)
        return float(out.stdout)

    n = options.threads
    counts = sorted(set([1, n] + [c for c in (2, 4, 8) if c < n]))
    results = {side: {count: [] for count in counts} for side in ("C", "Python")}
    for _ in range(options.repetitions):
        for count in counts:
            results["C"][count].append(c_rate(count, max(1, rounds // count)))
            results["Python"][count].append(python_rate(count, max(1, rounds // count)))
    print("\nthreads: files per second (scaling: rate / (threads x rate of one)), median of %d" % options.repetitions)
    print("%-8s" % "" + "".join("%16s" % ("%d thread%s" % (c, "s" if c > 1 else "")) for c in counts))
    scaling = {}
    for side in ("C", "Python"):
        one = statistics.median(results[side][1])
        cells = []
        for count in counts:
            rate = statistics.median(results[side][count])
            scaling[side, count] = rate / (count * one)
            cells.append("%9.0f (%.2f)" % (rate, scaling[side, count]))
        print("%-8s" % side + "".join("%16s" % cell for cell in cells))
    print("at %d threads Python reaches %.2f of the library's own scaling (C threads, same files); a Python call "
          "spends %.0f%% of its time outside the library, holding the GIL" % (n, scaling["Python", n] / scaling["C", n],
                                                                            (held or 0.0) * 100))


if __name__ == "__main__":
    main()
