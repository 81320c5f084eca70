"""tarvix.scan: the tool's results in the tool's order, from every kind of input it takes; early
closing and cancelling; the diagnostics and notices; its errors."""
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import tarvix
from boxes import box, cat, ftyp, hdlr, mdhd, mvhd

SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")
TOOL = os.environ.get("TARVIX_TOOL", "")
HAS_SAMPLES = os.path.isfile(os.path.join(SAMPLES, "protected-audio.m4a"))
NO_TRACK_HEADER = cat(ftyp(), box("moov", mvhd(), box("trak", box("mdia", mdhd(), hdlr("soun")))))


class PathLikeThing:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@unittest.skipUnless(HAS_SAMPLES, "the samples are not built")
class ScanTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tarvix-pyscan-")
        self.addCleanup(shutil.rmtree, self.root)
        # a/ holds the samples and a folder of them; b/ a file with a name that is not UTF-8.
        os.makedirs(os.path.join(self.root, "a", "inner"))
        os.makedirs(os.path.join(self.root, "b"))
        for name in sorted(os.listdir(SAMPLES)):
            shutil.copy(os.path.join(SAMPLES, name), os.path.join(self.root, "a", name))
            shutil.copy(os.path.join(SAMPLES, name), os.path.join(self.root, "a", "inner", name))
        with open(os.path.join(os.fsencode(self.root), b"b", b"caf\xe9.m4a"), "wb") as f:
            f.write(NO_TRACK_HEADER)
        with open(os.path.join(self.root, "b", "notes.txt"), "w") as f:
            f.write("not a movie\n")

    def tool_lines(self, *arguments):
        run = subprocess.run([TOOL, "scan", "--json", "-q"] + list(arguments), stdout=subprocess.PIPE)
        return [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]

    def check_against(self, expected, results):
        """The results as the tool's JSON lines give them, in the same order."""
        self.assertEqual(len(results), len(expected))
        for want, got in zip(expected, results):
            path = got.path if isinstance(got.path, bytes) else os.fsencode(got.path)
            self.assertEqual(path.hex(), want.get("pathBytes", path.hex()))
            if "pathBytes" not in want:
                self.assertEqual(os.fsdecode(path), want["path"])
            self.assertEqual((got.status, list(got.schemes), got.verdict, got.parsed, got.reason, got.error, got.size),
                             (want["status"], want["schemes"], want["verdict"], want["parsed"], want["reason"],
                              want["error"], want["bytes"]))
            self.assertIsNone(got.failure)

    @unittest.skipUnless(os.path.isfile(TOOL), "the tool is not built")
    def test_results_and_order_are_the_tools(self):
        a, b = os.path.join(self.root, "a"), os.path.join(self.root, "b")
        for arguments, keywords in (([], {}), (["--all-files"], {"all_files": True}), (["--follow"], {"follow": True})):
            expected = self.tool_lines(*(arguments + [a, b]))
            for jobs in (None, 1, 7):
                with self.subTest(arguments=arguments, jobs=jobs):
                    self.check_against(expected, list(tarvix.scan([a, b], jobs, **keywords)))

    def test_each_kind_of_input(self):
        a = os.path.join(self.root, "a")
        expected = [(r.path, r.status) for r in tarvix.scan(a)]
        self.assertEqual(len(expected), 2 * len(os.listdir(SAMPLES)))
        as_bytes = [(os.fsencode(p), s) for p, s in expected]
        cases = [
            ("str", a, expected),
            ("bytes", os.fsencode(a), as_bytes),
            ("os.PathLike", pathlib.Path(a), expected),
            ("a PathLike of bytes", PathLikeThing(os.fsencode(a)), as_bytes),
            ("a list", [a], expected),
            ("a tuple of bytes", (os.fsencode(a),), as_bytes),
            ("a generator", (p for p in [a]), expected),
            ("a path twice", [a, a], expected + expected),
        ]
        for what, paths, want in cases:
            with self.subTest(what):
                self.assertEqual([(r.path, r.status) for r in tarvix.scan(paths, 2)], want)

    def test_lists_from_a_descriptor_or_a_file_object(self):
        movie = os.path.join(self.root, "a", "protected-audio.m4a")
        text = os.path.join(self.root, "b", "notes.txt")
        folder = os.path.join(self.root, "a", "inner")
        for null in (False, True):
            end = "\0" if null else "\n"
            listed = os.path.join(self.root, "list-%d" % null)
            with open(listed, "w") as f:
                f.write(end.join([movie, text, folder, movie]) + end)
            for how in ("descriptor", "file object"):
                with self.subTest(null=null, how=how), open(listed, "rb") as f:
                    source = f.fileno() if how == "descriptor" else f
                    got = [(r.path, r.status) for r in tarvix.scan([], files_from=source, null=null)]
                    self.assertEqual(got, [(movie, "protected"), (movie, "protected")])
        with open(listed, "rb") as f:  # named paths first, then the list
            got = [r.path for r in tarvix.scan(text, files_from=f, null=True)]
        self.assertEqual(got, [text, movie, movie])

    def test_closing_early_cancels_and_returns_at_once(self):
        # The list's pipe stays open: only cancelling ends the scan.
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        self.addCleanup(os.close, writer)
        movie = os.path.join(self.root, "a", "protected-audio.m4a")
        os.write(writer, ((movie + "\n") * 3).encode())
        results = tarvix.scan([], 2, files_from=reader)
        self.assertEqual([next(results).path for _ in range(3)], [movie] * 3)
        started = time.monotonic()
        results.close()
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(list(results), [])
        # A scan never iterated, and one left half-way, end with their generators.
        tarvix.scan(self.root)
        half = tarvix.scan(self.root)
        next(half)
        del half

    def test_waiting_releases_the_interpreter(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        movie = os.path.join(self.root, "a", "clear-video.mp4")
        got = []

        def feed():  # runs while the scan waits for the list
            time.sleep(0.2)
            os.write(writer, (movie + "\n").encode())
            os.close(writer)

        feeder = threading.Thread(target=feed)
        feeder.start()
        got = [r.status for r in tarvix.scan([], 1, files_from=reader)]
        feeder.join()
        self.assertEqual(got, ["clear"])

    def test_diagnostics_and_notices(self):
        os.symlink("..", os.path.join(self.root, "a", "inner", "up"))
        messages = []
        results = list(tarvix.scan(self.root, 2, follow=True, log=lambda m, n: messages.append((m, n))))
        self.assertTrue(any(r.path.endswith(".m4a") and r.path.startswith(os.path.join(self.root, "b"))
                            for r in results))
        broken = os.path.join(os.fsencode(self.root), b"b", b"caf\xe9.m4a")
        self.assertIn(("BoxTRAK LINE: 173: pTrack = context->GetCurrentTrack() !;pTrack == NULL", os.fsdecode(broken)),
                      messages)
        up = os.path.join(self.root, "a", "inner", "up")
        self.assertIn(("'%s' is not walked: it leads back to '%s'" % (up, os.path.join(self.root, "a")), up), messages)
        # Without a receiver the notice is a warning of the logger "tarvix".
        with self.assertLogs("tarvix", "WARNING") as logged:
            list(tarvix.scan(self.root, follow=True))
        self.assertEqual(len(logged.records), 1)

        # A receiver that raises stops the scan, and the scan raises what it raised.
        def fails(message, name):
            raise KeyError("from the receiver")

        with self.assertRaises(KeyError):
            list(tarvix.scan(self.root, follow=True, log=fails))

    def test_errors(self):
        cases = [
            (TypeError, (42,), {}),
            (TypeError, ([self.root, 3.5],), {}),
            (ValueError, ("a\0b",), {}),
            (ValueError, ([],), {}),
            (ValueError, (self.root, 0), {}),
            (ValueError, (self.root, 1025), {}),
            (TypeError, (self.root, "4"), {}),
            (TypeError, ([],), {"files_from": "list.txt"}),
        ]
        for error, arguments, keywords in cases:
            with self.subTest(arguments=arguments, keywords=keywords):
                with self.assertRaises(error):
                    tarvix.scan(*arguments, **keywords)
        missing = os.path.join(self.root, "missing.mp4")
        (result,) = tarvix.scan(missing)
        self.assertEqual((result.status, result.errno, result.size), ("unreadable", 2, -1))


if __name__ == "__main__":
    unittest.main()
