"""The tarvix module against the built library and tool, on the bundled sample files.

Run by CTest with TARVIX_LIBRARY, TARVIX_TOOL, TARVIX_SAMPLES_DIR and TARVIX_VERSION set and the
module's folder on PYTHONPATH:  python3 -m unittest discover -s python/tests
"""
import errno
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import tarvix

SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")
PROTECTED = os.path.join(SAMPLES, "protected-audio.m4a")
CLEAR = os.path.join(SAMPLES, "clear-video.mp4")
MODULE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(tarvix.__file__)))


class PathLikeThing:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def fresh_python(code, **environment):
    """Runs `code` in a new interpreter (so the library is looked up afresh); returns its result."""
    env = dict(os.environ)
    for name, value in environment.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    # Run from the root folder, so that no module in the current folder is taken for tarvix.
    return subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=os.path.abspath(os.sep))


@unittest.skipUnless(os.path.isfile(PROTECTED), "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class JudgeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def copy(self, source, name):
        """A copy of `source` under `name` (str or bytes) in the scratch folder; returns its path."""
        target = os.path.join(os.fsencode(self.scratch), os.fsencode(name))
        shutil.copyfile(source, target)
        return target

    def test_verdicts_of_the_samples(self):
        cases = [
            ("protected-audio.m4a", True),
            ("clear-audio.m4a", False),
            ("clear-video.mp4", False),
            ("quicktime-twos.mov", False),
            ("drms-in-hint-track.mp4", False),
            ("broken-protected-audio-bad-box-size.m4a", False),
        ]
        for name, expected in cases:
            with self.subTest(name):
                result = tarvix.judge(os.path.join(SAMPLES, name))
                self.assertIs(result, expected)

    def test_what_cannot_be_judged_is_false_as_the_library_answers(self):
        fifo = os.path.join(self.scratch, "pipe.m4a")
        os.mkfifo(fifo)
        for what, path in [("missing", os.path.join(self.scratch, "none.m4a")), ("directory", self.scratch),
                           ("fifo, never waited on", fifo), ("empty name", "")]:
            with self.subTest(what):
                self.assertIs(tarvix.judge(path), False)

    def test_every_kind_of_path(self):
        # Beyond the BMP the UTF-16 form needs surrogate pairs; a 4-byte wchar_t would answer 0 here.
        name = "prot\u00e9g\u00e9-\u65e5\u672c-\U0001F600.m4a"
        copy = self.copy(PROTECTED, name)
        text = os.fsdecode(copy)
        cases = [
            ("str", PROTECTED),
            ("bytes", os.fsencode(PROTECTED)),
            ("pathlib.Path", pathlib.Path(PROTECTED)),
            ("os.PathLike of bytes", PathLikeThing(os.fsencode(PROTECTED))),
            ("non-ASCII str", text),
            ("non-ASCII UTF-8 bytes", copy),
            ("non-ASCII pathlib.Path", pathlib.Path(text)),
        ]
        for what, path in cases:
            with self.subTest(what):
                self.assertIs(tarvix.judge(path), True)

    def test_names_that_have_no_utf16_form_are_opened_by_their_bytes(self):
        latin1 = self.copy(PROTECTED, b"caf\xe9.m4a")  # the file is there; only its name is not UTF-8
        cases = [
            ("bytes that are not UTF-8", latin1),
            ("the same name as os.fsdecode gives it", os.fsdecode(latin1)),
            ("PathLike of such bytes", PathLikeThing(latin1)),
        ]
        for what, path in cases:
            with self.subTest(what):
                self.assertIs(tarvix.judge(path), True)
        for what, path in [("NUL in a str", PROTECTED + "\0.m4a"), ("NUL in bytes", os.fsencode(PROTECTED) + b"\0")]:
            with self.subTest(what):
                with self.assertRaises(ValueError) as raised:
                    tarvix.judge(path)
                self.assertIn("NUL", str(raised.exception))

    def test_wrong_types_raise_type_error(self):
        # (An int is an open file descriptor.)
        for value in [None, 4.2, ["a"]]:
            with self.subTest(repr(value)):
                with self.assertRaises(TypeError):
                    tarvix.judge(value)

    def test_threads_judge_at_once(self):
        results = []

        def work():
            results.append([tarvix.judge(PROTECTED), tarvix.judge(CLEAR)])

        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [[True, False]] * 8)


@unittest.skipUnless(os.path.isfile(PROTECTED), "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class LibraryLookupTest(unittest.TestCase):
    CODE = "import tarvix; print(tarvix.judge(%r)); print(tarvix.library_path())" % PROTECTED

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        self.library = tarvix.library_path()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_the_environment_variable_names_the_library(self):
        run = fresh_python(self.CODE, TARVIX_LIBRARY=self.library, PYTHONPATH=MODULE_DIR)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().split("\n")[:2], ["True", self.library])

    def test_a_wrong_environment_variable_is_an_error_that_says_so(self):
        missing = os.path.join(self.scratch, "libtarvix.so.0")
        run = fresh_python(self.CODE, TARVIX_LIBRARY=missing, PYTHONPATH=MODULE_DIR)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"TARVIX_LIBRARY", run.stderr)

    def test_a_library_beside_the_module(self):
        package = os.path.join(self.scratch, "tarvix")
        shutil.copytree(os.path.dirname(tarvix.__file__), package, ignore=shutil.ignore_patterns("__pycache__"))
        beside = os.path.join(package, "libtarvix.so.0" if sys.platform != "win32" else "Tarvix.dll")
        shutil.copyfile(self.library, beside)
        run = fresh_python(self.CODE, TARVIX_LIBRARY=None, PYTHONPATH=self.scratch, LD_LIBRARY_PATH=None)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().split("\n")[:2], ["True", beside])

    @unittest.skipIf(sys.platform == "win32", "the loader's search path is LD_LIBRARY_PATH on POSIX")
    def test_the_installed_library_through_the_loader(self):
        os.symlink(os.path.realpath(self.library), os.path.join(self.scratch, "libtarvix.so.0"))
        run = fresh_python(self.CODE, TARVIX_LIBRARY=None, PYTHONPATH=MODULE_DIR, LD_LIBRARY_PATH=self.scratch)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().split("\n")[:2], ["True", "libtarvix.so.0"])


@unittest.skipUnless(os.path.isfile(PROTECTED), "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class ReportAndModelTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_inspect_gives_the_parse_model(self):
        for what, path in [("str", PROTECTED), ("bytes", os.fsencode(PROTECTED)), ("Path", pathlib.Path(PROTECTED))]:
            with self.subTest(what):
                model = tarvix.inspect(path)
                self.assertEqual(model["verdict"], 1)
                self.assertIs(model["parsed"], True)
                self.assertEqual(model["path"], PROTECTED)
                self.assertEqual(model["tracks"][0]["handlerType"], "soun")
                self.assertEqual(model["tracks"][0]["sampleFormat"], "drms")
        self.assertEqual(tarvix.inspect(CLEAR)["verdict"], 0)

    def test_inspect_opens_a_name_that_is_not_utf8_by_its_bytes(self):
        path = os.path.join(os.fsencode(self.scratch), b"caf\xe9.m4a")
        shutil.copyfile(PROTECTED, path)
        for what, name in [("bytes", path), ("str from os.fsdecode", os.fsdecode(path))]:
            with self.subTest(what):
                model = tarvix.inspect(name)
                self.assertEqual(model["verdict"], 1)
                self.assertEqual(model["pathBytes"], path.hex())

    def test_protection_gives_the_report(self):
        report = tarvix.protection(PROTECTED)
        self.assertEqual(report["status"], "protected")
        self.assertEqual(report["verdict"], 1)
        self.assertEqual(report["schemes"], ["drms"])
        self.assertEqual(tarvix.protection(CLEAR)["status"], "clear")

    def test_files_that_cannot_be_opened_raise_os_errors(self):
        fifo = os.path.join(self.scratch, "pipe.m4a")
        os.mkfifo(fifo)
        loop = os.path.join(self.scratch, "loop.m4a")
        os.symlink(loop, loop)
        not_a_folder = os.path.join(PROTECTED, "inside.m4a")
        cases = [
            ("missing", os.path.join(self.scratch, "none.m4a"), FileNotFoundError, errno.ENOENT),
            ("directory", self.scratch, IsADirectoryError, errno.EISDIR),
            ("fifo", fifo, OSError, errno.EINVAL),
            ("a name that starts with a dash", "-x.m4a", FileNotFoundError, errno.ENOENT),
            ("a symbolic link to itself", loop, OSError, errno.ELOOP),
            ("a name longer than the system allows", os.path.join(self.scratch, "n" * 300 + ".m4a"), OSError,
             errno.ENAMETOOLONG),
            ("a file taken for a folder", not_a_folder, NotADirectoryError, errno.ENOTDIR),
        ]
        for function in (tarvix.inspect, tarvix.protection):
            for what, path, kind, code in cases:
                with self.subTest(function=function.__name__, case=what):
                    with self.assertRaises(kind) as raised:
                        function(path)
                    self.assertEqual(raised.exception.errno, code)
                    self.assertEqual(raised.exception.filename, path)


class VersionTest(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("TARVIX_VERSION"), "TARVIX_VERSION is not set")
    def test_the_module_has_the_project_version(self):
        self.assertEqual(tarvix.__version__, os.environ["TARVIX_VERSION"])
        sys.path.insert(0, os.path.join(MODULE_DIR, "_backend"))
        try:
            import tarvix_build
        finally:
            sys.path.pop(0)
        self.assertEqual(tarvix_build.VERSION, os.environ["TARVIX_VERSION"])


if __name__ == "__main__":
    unittest.main()
