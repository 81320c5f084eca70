"""What a call from Python costs against the same call from C, and how Python threads scale.

    python3 bench/python/python_bench.py BUILD [PATH...]     (files or folders; the corpus by default)

BUILD is a build folder: its lib/libtarvix.so.0 is the library both sides call, its
bin/tarvix_api_calls the C side. Every figure is taken side by side in one run, C and Python in
turns, the median of the repetitions; the machine may be shared, so the ratios are what counts.

  calls    nanoseconds per call over every file of FOLDER, from C (tarvix_judge) and from Python
           (tarvix.status, tarvix.judge), each Python source beside the C source that is its peer:
           a path and a path; a descriptor and a descriptor; a buffer and memory; a file open()
           gave, which the module reads through its descriptor, beside the descriptor and beside C
           reader callbacks over the same file; an io.BytesIO beside memory; a file object of the
           caller's own class (read through the reader callbacks, or whole when it is small) beside
           C reader callbacks; and the JSON of the report and the model by the path
           (bench/make_muxed.sh DIR writes files as FFmpeg's muxer does: a long movie's tables make
           calls of milliseconds, where the corpus's are of tens of microseconds)
  threads  files per second with 1, 2, 4, 8 and N threads (15 by default), each judging every file
           by its path, then from memory (no system call: the library's own scaling);
           scaling = rate(N) / (N * rate(1)), from C and from Python, and Python's against C's;
           then the same for Python threads calling zlib.crc32, a C call of the same length that
           releases the GIL: what the GIL alone allows, without the library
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
import zlib


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("paths", nargs="*", default=[os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                                   "shared", "corpus")])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--threads", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=0.5, help="about how long each measurement runs")
    parser.add_argument("--part", choices=("calls", "threads", "both"), default="both")
    parser.add_argument("--heap-kept", action="store_true", help="measure the C calls also with the heap kept (below)")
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

    if options.part != "threads":
        measure_calls(tarvix, files, data, rounds, c_side, options.repetitions, options.heap_kept)
    if options.part != "calls":
        measure_threads(tarvix, files, data, rounds, c_side, options.repetitions, options.threads)


class OwnFile:
    """A file object of the caller's own class, as a wrapper of an archive member or a network
    stream would be: seek, tell and readinto, passed on to a file open() gave."""

    def __init__(self, path):
        self.inner = open(path, "rb")
        self.name = path

    def seek(self, offset, whence=io.SEEK_SET):
        return self.inner.seek(offset, whence)

    def tell(self):
        return self.inner.tell()

    def readinto(self, buffer):
        return self.inner.readinto(buffer)

    def close(self):
        self.inner.close()


# glibc's settings for a C program that keeps its heap between calls instead of giving the top of it
# back to the system after each (which a long-lived process with live objects above the library's
# blocks, such as the interpreter, does of itself): the C side measured a second way with --heap-kept.
HEAP_KEPT = "glibc.malloc.top_pad=67108864:glibc.malloc.trim_threshold=1073741824"


def measure_calls(tarvix, files, data, rounds, c_side, repetitions, heap_kept):
    def python_calls(function, sources):
        begin = time.perf_counter()
        for _ in range(rounds):
            for s in sources:
                function(s)
        return (time.perf_counter() - begin) * 1e9 / (rounds * len(sources))

    def c_calls(kind, heap_kept=False):
        env = dict(os.environ, GLIBC_TUNABLES=HEAP_KEPT) if heap_kept else None
        out = subprocess.run([c_side, "calls", str(rounds), kind] + files, stdout=subprocess.PIPE, check=True, env=env)
        return float(out.stdout)

    descriptors = [os.open(f, os.O_RDONLY) for f in files]
    handles = [open(f, "rb") for f in files]
    in_memory = [io.BytesIO(d) for d in data]
    own = [OwnFile(f) for f in files]
    # (Python source, Python call, its function, the C peers)
    rows = [
        ("path", "status", lambda: python_calls(tarvix.status, files), ("path",)),
        ("path", "judge", lambda: python_calls(tarvix.judge, files), ("path",)),
        ("descriptor", "status", lambda: python_calls(tarvix.status, descriptors), ("file",)),
        ("memoryview", "status", lambda: python_calls(tarvix.status, data), ("memory",)),
        ("open()", "status", lambda: python_calls(tarvix.status, handles), ("file", "reader")),
        ("io.BytesIO", "status", lambda: python_calls(tarvix.status, in_memory), ("memory",)),
        ("own class", "status", lambda: python_calls(tarvix.status, own), ("reader",)),
        ("path", "protection_json", lambda: python_calls(tarvix.protection_json, files), ("protection",)),
        ("path", "inspect_json", lambda: python_calls(tarvix.inspect_json, files), ("inspect",)),
    ]
    print("\ncalls: ns per call, median of %d, %d passes over the files each" % (repetitions, rounds))
    print("%-11s %-16s %10s %-8s %10s %8s" % ("source", "python", "C", "C source", "Python", "Py / C"))
    if heap_kept:
        print("(and C with the heap kept: %s; its ns and Py / C in the last two columns)" % HEAP_KEPT)
    for source, name, python, peers in rows:
        cs = {peer: [] for peer in peers}
        kept = {peer: [] for peer in peers}
        ps = []
        for _ in range(repetitions):
            for peer in peers:
                cs[peer].append(c_calls(peer))
                if heap_kept:
                    kept[peer].append(c_calls(peer, True))
            ps.append(python())
        p = statistics.median(ps)
        for n, peer in enumerate(peers):
            c = statistics.median(cs[peer])
            line = "%-11s %-16s %10.0f %-8s %10s %8.2f" % (source if n == 0 else "", name if n == 0 else "", c, peer,
                                                            "%.0f" % p if n == 0 else "", p / c)
            if heap_kept:
                k = statistics.median(kept[peer])
                line += " %10.0f %8.2f" % (k, p / k)
            print(line)
    for f in handles + own:
        f.close()
    for fd in descriptors:
        os.close(fd)


def measure_threads(tarvix, files, data, rounds, c_side, repetitions, n):
    def python_rate(sources, count, passes, function=tarvix.status):
        done = [0] * count

        def work(index):
            judged = 0
            for _ in range(passes):
                for f in sources:
                    function(f)
                    judged += 1
            done[index] = judged

        threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
        begin = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return sum(done) / (time.perf_counter() - begin)

    def c_rate(kind, count, passes):
        out = subprocess.run([c_side, "threads", str(count), str(passes), kind] + files, stdout=subprocess.PIPE,
                             check=True)
        return float(out.stdout)

    counts = sorted(set([1, n] + [c for c in (2, 4, 8) if c < n]))
    for kind, sources in (("path", files), ("memory", data)):
        results = {side: {count: [] for count in counts} for side in ("C", "Python")}
        for _ in range(repetitions):
            for count in counts:
                passes = max(1, rounds // count)
                results["C"][count].append(c_rate(kind, count, passes))
                results["Python"][count].append(python_rate(sources, count, passes))
        print("\nthreads, by %s: files per second (scaling: rate / (threads x rate of one)), median of %d"
              % (kind, repetitions))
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
        print("Py / C  " + "".join("%16s" % ("%.2f" % (scaling["Python", c] / scaling["C", c])) for c in counts)
              + "   (Python's scaling against C's)")

    # What the GIL alone allows: Python threads calling a C function of the standard library that
    # releases the GIL as ctypes does (zlib.crc32 over a buffer), as long a call as the library's
    # average over the files, no library code at all.
    begin = time.perf_counter()
    for f in files:
        tarvix.status(f)
    per_call = (time.perf_counter() - begin) / len(files)
    probe = bytes(1 << 20)
    begin = time.perf_counter()
    for _ in range(20):
        zlib.crc32(probe)
    per_byte = (time.perf_counter() - begin) / (20 << 20)
    block = [bytes(max(1 << 13, int(per_call / per_byte)))]
    calls = max(1, int(rounds * len(files)))
    rates = {count: [] for count in counts}
    for _ in range(repetitions):
        for count in counts:
            rates[count].append(python_rate(block, count, max(1, calls // count), zlib.crc32))
    one = statistics.median(rates[1])
    print("\nthe GIL alone: Python threads calling zlib.crc32 over %d bytes (%.0f us a call, as long as a judgement):"
          " calls per second (scaling)" % (len(block[0]), 1e6 / one))
    print("%-8s" % "zlib" + "".join("%16s" % ("%9.0f (%.2f)" % (statistics.median(rates[c]),
                                                                  statistics.median(rates[c]) / (c * one)))
                                    for c in counts))


if __name__ == "__main__":
    main()
