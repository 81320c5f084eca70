"""The in-process calls: judge() and status() on every kind of source, their errors, diagnostics and
threads, against the built library and the bundled samples (and the corpus, when there is one)."""
import array
import errno
import io
import json
import logging
import mmap
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import unittest.mock

import tarvix
from boxes import box, cat, ftyp, hdlr, mdhd, mvhd

SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")
PROTECTED = os.path.join(SAMPLES, "protected-audio.m4a")
CLEAR = os.path.join(SAMPLES, "clear-video.mp4")
CORPUS = os.environ.get("TARVIX_CORPUS_DIR") or os.environ.get("TARVIX_DEFAULT_CORPUS_DIR", "")
TOOL = os.environ.get("TARVIX_TOOL", "")
HAS_SAMPLES = os.path.isfile(PROTECTED)

# The samples and what the library answers for them.
SAMPLE_STATUSES = [
    ("protected-audio.m4a", "protected", ("drms",), 1),
    ("clear-audio.m4a", "clear", (), 0),
    ("clear-video.mp4", "clear", (), 0),
    ("quicktime-twos.mov", "clear", (), 0),
    ("drms-in-hint-track.mp4", "clear", (), 0),
    ("broken-protected-audio-bad-box-size.m4a", "unparsed", ("drms",), 0),
]

# A track whose media box comes before its track header: the parser's one diagnostic.
NO_TRACK_HEADER = cat(ftyp(), box("moov", mvhd(), box("trak", box("mdia", mdhd(), hdlr("soun")))))
DIAGNOSTIC = "BoxTRAK LINE: 173"


class PathLikeThing:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


class ShortReads(io.RawIOBase):
    """A raw binary stream that hands out at most 7 bytes per readinto, as a socket or pipe may."""

    def __init__(self, data):
        self.data = data
        self.position = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        self.position = {io.SEEK_SET: 0, io.SEEK_CUR: self.position, io.SEEK_END: len(self.data)}[whence] + offset
        return self.position

    def tell(self):
        return self.position

    def readinto(self, buffer):
        chunk = self.data[self.position:self.position + min(7, len(buffer))]
        buffer[:len(chunk)] = chunk
        self.position += len(chunk)
        return len(chunk)


class ReadOnly:
    """A file object with seek() and read() only, no readinto()."""

    def __init__(self, data):
        self.inner = io.BytesIO(data)

    def seek(self, offset, whence=io.SEEK_SET):
        return self.inner.seek(offset, whence)

    def read(self, count=-1):
        return self.inner.read(count)


class FailingReads(io.BytesIO):
    """Fails with `error` once reads reach `at` bytes in."""

    def __init__(self, data, error, at=0):
        super().__init__(data)
        self.error = error
        self.at = at

    def readinto(self, buffer):
        if self.tell() + len(buffer) > self.at:
            raise self.error
        return super().readinto(buffer)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def sources_of(path, scratch):
    """(what, source, opened) for every kind of input, over the file at `path`; `opened` are files
    to close afterwards."""
    with open(path, "rb") as f:
        data = f.read()
    opened = [open(path, "rb"), open(path, "rb", buffering=0), open(path, "rb")]
    mapped = mmap.mmap(opened[2].fileno(), 0, access=mmap.ACCESS_READ) if data else None
    fd = os.open(path, os.O_RDONLY)
    sources = [
        ("str", path),
        ("bytes", os.fsencode(path)),
        ("pathlib.Path", pathlib.Path(path)),
        ("os.PathLike of bytes", PathLikeThing(os.fsencode(path))),
        ("file descriptor", fd),
        ("memoryview of bytes", memoryview(data)),
        ("bytearray", bytearray(data)),
        ("array of bytes", array.array("B", data)),
        ("a slice of a memoryview", memoryview(b"xx" + data + b"yy")[2:-2]),
        ("io.BytesIO", io.BytesIO(data)),
        ("a buffered file", opened[0]),
        ("a raw file", opened[1]),
        ("short reads", ShortReads(data)),
        ("read() without readinto()", ReadOnly(data)),
    ]
    if mapped is not None:
        sources.append(("mmap", mapped))
    return sources, opened + ([mapped] if mapped else []), fd


def sample_and_corpus_files():
    """The bundled samples, then the corpus files when there is a corpus."""
    files = [os.path.join(SAMPLES, name) for name, *_ in SAMPLE_STATUSES]
    if os.path.isdir(CORPUS):
        files += [os.path.join(CORPUS, n) for n in sorted(os.listdir(CORPUS)) if os.path.isfile(os.path.join(CORPUS, n))]
    return files


@unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class SourcesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def check_every_source(self, path):
        expected = tarvix.status(path)
        sources, opened, fd = sources_of(path, self.scratch)
        try:
            for what, source in sources:
                with self.subTest(file=os.path.basename(path), source=what):
                    result = tarvix.status(source)
                    self.assertEqual(result[1:], expected[1:])
                    self.assertIs(tarvix.judge(source), expected.verdict == 1)
        finally:
            for f in opened:
                f.close()
            os.close(fd)

    def test_every_source_gives_the_answer_of_the_path(self):
        for name, status, schemes, verdict in SAMPLE_STATUSES:
            path = os.path.join(SAMPLES, name)
            result = tarvix.status(path)
            self.assertEqual((result.status, result.schemes, result.verdict), (status, schemes, verdict), name)
            self.check_every_source(path)

    @unittest.skipUnless(os.path.isdir(CORPUS), "no corpus (TARVIX_CORPUS_DIR)")
    def test_every_source_gives_the_answer_of_the_path_on_the_corpus(self):
        logging.disable(logging.WARNING)  # the corpus has files with the parser's diagnostic
        try:
            for name in sorted(os.listdir(CORPUS)):
                path = os.path.join(CORPUS, name)
                if os.path.isfile(path):
                    self.check_every_source(path)
        finally:
            logging.disable(logging.NOTSET)

    def test_what_a_result_holds(self):
        protected = tarvix.status(PROTECTED)
        self.assertEqual(protected.path, PROTECTED)
        self.assertEqual(protected.status, "protected")
        self.assertTrue(protected.protected)
        self.assertEqual((protected.verdict, protected.parsed, protected.reason), (1, True, 0))
        self.assertEqual((protected.error, protected.errno, protected.failure), (None, 0, None))
        self.assertEqual(protected.size, os.path.getsize(PROTECTED))
        broken = tarvix.status(os.path.join(SAMPLES, "broken-protected-audio-bad-box-size.m4a"))
        self.assertEqual((broken.status, broken.parsed, broken.protected), ("unparsed", False, False))
        self.assertNotEqual(broken.reason, 0)
        self.assertTrue(broken.failure)
        self.assertEqual(tarvix.status(memoryview(b"")).status, "unparsed")

    def test_the_path_of_a_result_is_the_source_as_given(self):
        data = read_bytes(PROTECTED)
        with open(PROTECTED, "rb") as f:
            cases = [
                ("str", PROTECTED, PROTECTED),
                ("bytes", os.fsencode(PROTECTED), os.fsencode(PROTECTED)),
                ("pathlib.Path", pathlib.Path(PROTECTED), PROTECTED),
                ("a file object, by its name", f, PROTECTED),
                ("memory", memoryview(data), None),
                ("io.BytesIO has no name", io.BytesIO(data), None),
            ]
            for what, source, path in cases:
                with self.subTest(what):
                    self.assertEqual(tarvix.status(source).path, path)

    def test_names_of_every_kind_open(self):
        # Beyond the BMP, and bytes that are not UTF-8: the library opens names by their bytes.
        cases = [("non-ASCII", "prot\u00e9g\u00e9-\u65e5\u672c-\U0001F600.m4a"), ("not UTF-8", b"caf\xe9.m4a")]
        for what, name in cases:
            target = os.path.join(os.fsencode(self.scratch), os.fsencode(name))
            shutil.copyfile(PROTECTED, target)
            for form, path in [("bytes", target), ("str", os.fsdecode(target)), ("Path", pathlib.Path(os.fsdecode(target)))]:
                with self.subTest(name=what, form=form):
                    self.assertIs(tarvix.judge(path), True)
                    self.assertEqual(tarvix.status(path).status, "protected")

    def test_a_file_object_is_left_where_it_was(self):
        with open(PROTECTED, "rb") as f:
            f.seek(5)
            self.assertEqual(tarvix.status(f).status, "protected")
            self.assertEqual(f.tell(), 5)
            # Where it stands does not matter: the library reads from the start.
            f.seek(0, io.SEEK_END)
            self.assertEqual(tarvix.status(f).status, "protected")

    def test_a_buffer_in_use_cannot_be_resized_under_the_call(self):
        data = bytearray(read_bytes(PROTECTED))
        view = memoryview(data)
        self.assertEqual(tarvix.status(view).status, "protected")
        view.release()
        data.extend(b"more")  # released after the call: resizing works again
        self.assertEqual(tarvix.status(data).status, "protected")


@unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class ErrorsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_what_cannot_be_opened_is_unreadable_with_the_systems_errno(self):
        fifo = os.path.join(self.scratch, "pipe.m4a")
        os.mkfifo(fifo)
        loop = os.path.join(self.scratch, "loop.m4a")
        os.symlink(loop, loop)
        cases = [
            ("missing", os.path.join(self.scratch, "none.m4a"), errno.ENOENT),
            ("a directory", self.scratch, errno.EISDIR),
            ("a fifo, never waited on", fifo, errno.EINVAL),
            ("a symbolic link to itself", loop, errno.ELOOP),
            ("a name longer than the system allows", os.path.join(self.scratch, "n" * 300), errno.ENAMETOOLONG),
            ("a file taken for a folder", os.path.join(PROTECTED, "inside.m4a"), errno.ENOTDIR),
            ("an empty name", "", errno.ENOENT),
            ("a closed file descriptor", 1000001, errno.EBADF),
        ]
        for what, path, code in cases:
            with self.subTest(what):
                result = tarvix.status(path)
                self.assertEqual((result.status, result.errno), ("unreadable", code))
                self.assertEqual((result.verdict, result.parsed, result.size), (0, False, -1))
                self.assertTrue(result.error)
                self.assertIs(tarvix.judge(path), False)

    def test_a_directory_descriptor_is_unreadable(self):
        fd = os.open(self.scratch, os.O_RDONLY)
        try:
            result = tarvix.status(fd)
        finally:
            os.close(fd)
        self.assertEqual(result.status, "unreadable")
        self.assertIn(result.errno, (errno.EISDIR, errno.EINVAL))

    def test_what_is_no_source_raises_type_error(self):
        with open(PROTECTED, "r", encoding="latin-1") as text:
            for what, value in [("None", None), ("a float", 1.5), ("a list", ["a"]), ("True", True),
                                ("a text file", text), ("an object", object())]:
                with self.subTest(what):
                    with self.assertRaises(TypeError):
                        tarvix.status(value)
                    with self.assertRaises(TypeError):
                        tarvix.judge(value)

    def test_a_nul_in_a_path_raises_value_error(self):
        for what, path in [("str", PROTECTED + "\0.m4a"), ("bytes", os.fsencode(PROTECTED) + b"\0"),
                           ("PathLike", PathLikeThing(PROTECTED + "\0"))]:
            with self.subTest(what):
                with self.assertRaises(ValueError) as raised:
                    tarvix.status(path)
                self.assertIn("NUL", str(raised.exception))

    def test_what_the_file_object_raises_comes_out_as_it_was_raised(self):
        data = read_bytes(PROTECTED)
        cases = [
            ("an OSError at the first read", FailingReads(data, OSError(errno.EIO, "device gone")), OSError),
            ("an OSError half way", FailingReads(data, OSError(errno.EIO, "device gone"), at=len(data) // 2), OSError),
            ("a bug of the caller's", FailingReads(data, ZeroDivisionError("oops")), ZeroDivisionError),
        ]
        for what, f, kind in cases:
            with self.subTest(what):
                with self.assertRaises(kind) as raised:
                    tarvix.status(f)
                self.assertIs(raised.exception, f.error)
                with self.assertRaises(kind):
                    tarvix.judge(f)
        # After such a failure the next call is clean.
        self.assertEqual(tarvix.status(io.BytesIO(data)).status, "protected")

    def test_a_stream_that_cannot_seek_raises_unsupported_operation(self):
        read, write = os.pipe()
        with os.fdopen(write, "wb") as w:
            w.write(b"x" * 32)
        with os.fdopen(read, "rb") as r:
            with self.assertRaises(io.UnsupportedOperation):
                tarvix.status(r)

    def test_a_library_that_cannot_be_loaded_is_tarvix_error_not_os_error(self):
        run = subprocess.run([sys.executable, "-c",
                              "import tarvix\ntry:\n    tarvix.status('x')\nexcept OSError:\n    print('OSError')\n"
                              "except tarvix.TarvixError as e:\n    print('TarvixError', e)\n"],
                             env=dict(os.environ, TARVIX_LIBRARY=os.path.join(self.scratch, "libtarvix.so.0")),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith(b"TarvixError"), run.stdout)
        self.assertIn(b"TARVIX_LIBRARY", run.stdout)


class DiagnosticsTest(unittest.TestCase):
    def test_a_receiver_gets_the_message_with_the_sources_name(self):
        scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        try:
            path = os.path.join(scratch, "no-track-header.mp4")
            with open(path, "wb") as f:
                f.write(NO_TRACK_HEADER)
            with open(path, "rb") as f:
                cases = [("path", path, path), ("memory", memoryview(NO_TRACK_HEADER), "memory"),
                         ("file object", f, path), ("io.BytesIO", io.BytesIO(NO_TRACK_HEADER), "reader")]
                for what, source, name in cases:
                    with self.subTest(what):
                        heard = []
                        result = tarvix.status(source, log=lambda message, where: heard.append((message, where)))
                        self.assertEqual(result.status, "unparsed")
                        self.assertEqual(len(heard), 1, heard)
                        self.assertIn(DIAGNOSTIC, heard[0][0])
                        self.assertEqual(heard[0][1], name)
        finally:
            shutil.rmtree(scratch)

    def test_without_a_receiver_the_logger_tarvix_has_it(self):
        with self.assertLogs("tarvix", level="WARNING") as logs:
            tarvix.status(memoryview(NO_TRACK_HEADER))
        self.assertEqual(len(logs.records), 1)
        self.assertIn("memory: " + DIAGNOSTIC, logs.output[0])

    def test_a_receiver_that_raises_makes_the_call_raise(self):
        def receiver(message, name):
            raise KeyError(name)

        with self.assertRaises(KeyError):
            tarvix.status(memoryview(NO_TRACK_HEADER), log=receiver)
        heard = []
        tarvix.status(memoryview(NO_TRACK_HEADER), log=lambda m, n: heard.append(m))
        self.assertEqual(len(heard), 1)


@unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class CallInsideACallTest(unittest.TestCase):
    """A log receiver or a file object may call the module itself, on the thread whose call is in
    progress: each call keeps its own source, result and buffer."""

    def test_a_receiver_and_a_file_object_that_judge_other_sources(self):
        data = bytearray(read_bytes(PROTECTED))
        inner = []

        class Judging(io.BytesIO):
            def readinto(self, buffer):
                inner.append(tarvix.status(data).status)  # a buffer, in the thread's own view
                return super().readinto(buffer)

        def receiver(message, name):
            inner.append(tarvix.status(CLEAR).status)

        outer = tarvix.status(memoryview(NO_TRACK_HEADER), log=receiver)
        self.assertEqual((outer.status, outer.path, outer.size), ("unparsed", None, len(NO_TRACK_HEADER)))
        self.assertEqual(inner, ["clear"])
        outer = tarvix.status(Judging(read_bytes(CLEAR)))
        self.assertEqual(outer.status, "clear")
        self.assertEqual(set(inner), {"clear", "protected"})
        data.extend(b"!")  # every view of it was released


@unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class ThreadsTest(unittest.TestCase):
    def test_fifteen_threads_each_get_their_own_answers(self):
        data = read_bytes(PROTECTED)
        expected = {name: tarvix.status(os.path.join(SAMPLES, name))[1:] for name, *_ in SAMPLE_STATUSES}
        wrong = []
        heard = []

        def work(index):
            for round_ in range(20):
                for name, *_ in SAMPLE_STATUSES:
                    path = os.path.join(SAMPLES, name)
                    if tarvix.status(path)[1:] != expected[name]:
                        wrong.append((index, name))
                if tarvix.status(io.BytesIO(data)).status != "protected":
                    wrong.append((index, "reader"))
                tarvix.status(memoryview(NO_TRACK_HEADER), log=lambda m, n, i=index: heard.append(i))

        threads = [threading.Thread(target=work, args=(i,)) for i in range(15)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])
        # Each thread's receiver heard its own calls, 20 each.
        self.assertEqual(sorted(heard), sorted(i for i in range(15) for _ in range(20)))


@unittest.skipUnless(HAS_SAMPLES and os.path.isfile(TOOL), "the tool or the samples are not built")
class AgreesWithTheToolTest(unittest.TestCase):
    KEYS = ["status", "schemes", "verdict", "parsed", "reason", "error"]

    def test_status_says_what_judge_json_says(self):
        files = [os.path.join(SAMPLES, name) for name, *_ in SAMPLE_STATUSES] + ["/nonexistent.m4a"]
        if os.path.isdir(CORPUS):
            files += [os.path.join(CORPUS, n) for n in sorted(os.listdir(CORPUS))]
        lines = subprocess.run([TOOL, "judge", "--json", "--"] + files, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL).stdout.decode().splitlines()
        self.assertEqual(len(lines), len(files))
        logging.disable(logging.WARNING)
        try:
            for path, line in zip(files, lines):
                with self.subTest(os.path.basename(path)):
                    tool = json.loads(line)
                    result = tarvix.status(path)._asdict()
                    self.assertEqual(tool["path"], result["path"])
                    self.assertEqual([tool[k] for k in self.KEYS], [result[k] if k != "schemes" else list(result[k])
                                                                    for k in self.KEYS])
        finally:
            logging.disable(logging.NOTSET)


class LayoutTest(unittest.TestCase):
    """The module fills tarvix_source by hand; the library's own tarvix_source_* functions must put
    every field where the module's structure has it."""

    def test_the_librarys_source_functions_fill_the_fields_the_module_fills(self):
        import ctypes
        from tarvix import _capi

        handle = _capi.library().handle
        data = ctypes.create_string_buffer(b"abc")
        path16 = ctypes.create_string_buffer("p".encode("utf-16-le") + b"\0\0")
        reader = _capi.Reader(_capi.READ_FUNCTION(lambda *a: -1), _capi.SIZE_FUNCTION(lambda u: -1), 1234)
        cases = [
            ("tarvix_source_path", [ctypes.c_char_p], [b"/a/path"], _capi.SOURCE_PATH,
             lambda s: s.path == b"/a/path"),
            ("tarvix_source_path16", [ctypes.c_void_p], [ctypes.addressof(path16)], _capi.SOURCE_PATH16,
             lambda s: s.path16 == ctypes.addressof(path16)),
            ("tarvix_source_file", [_capi.FILE], [7], _capi.SOURCE_FILE, lambda s: s.file == 7),
            ("tarvix_source_memory", [ctypes.c_void_p, ctypes.c_size_t], [ctypes.addressof(data), 3],
             _capi.SOURCE_MEMORY, lambda s: (s.data, s.size) == (ctypes.addressof(data), 3)),
            ("tarvix_source_reader", [ctypes.POINTER(_capi.Reader)], [ctypes.byref(reader)], _capi.SOURCE_READER,
             lambda s: s.reader.user == 1234 and ctypes.cast(s.reader.read, ctypes.c_void_p).value
             == ctypes.cast(reader.read, ctypes.c_void_p).value),
        ]
        for name, types, arguments, kind, holds in cases:
            with self.subTest(name):
                function = getattr(handle, name)
                function.argtypes = [ctypes.POINTER(_capi.Source)] + types
                function.restype = None
                source = _capi.Source()
                function(ctypes.byref(source), *arguments)
                self.assertEqual(source.kind, kind)
                self.assertTrue(holds(source))
                self.assertIsNone(source.name)


@unittest.skipUnless(HAS_SAMPLES and os.path.isfile(TOOL), "the tool or the samples are not built")
class JsonLikeTheToolTest(unittest.TestCase):
    """protection_json() and inspect_json() give the bytes of the tool's line for the same file,
    from every kind of source; protection() and inspect() its dict."""

    def files(self):
        return sample_and_corpus_files()

    def tool_lines(self, command, files):
        run = subprocess.run([TOOL, command, "--json", "--"] + files, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        lines = run.stdout.decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines) - 1, len(files))
        return lines[:-1]

    def test_the_same_bytes_as_the_tool_for_a_path(self):
        files = self.files()
        logging.disable(logging.WARNING)
        try:
            for command, function, as_dict in [("protection", tarvix.protection_json, tarvix.protection),
                                               ("inspect", tarvix.inspect_json, tarvix.inspect)]:
                for path, line in zip(files, self.tool_lines(command, files)):
                    with self.subTest(command=command, file=os.path.basename(path)):
                        self.assertEqual(function(path), line)
                        self.assertEqual(as_dict(path), json.loads(line))
        finally:
            logging.disable(logging.NOTSET)

    def test_every_source_gives_the_report_of_the_path_but_for_its_name(self):
        # The "path" key holds the source's name: the path, a file object's name, "memory", "reader".
        scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        logging.disable(logging.WARNING)
        try:
            for path in self.files()[:len(SAMPLE_STATUSES)] + self.files()[len(SAMPLE_STATUSES)::7]:
                expected = {kind: getattr(tarvix, kind)(path) for kind in ("protection", "inspect")}
                sources, opened, fd = sources_of(path, scratch)
                try:
                    for what, source in sources:
                        for kind in ("protection", "inspect"):
                            with self.subTest(file=os.path.basename(path), source=what, kind=kind):
                                got = getattr(tarvix, kind)(source)
                                for key in ("path", "pathBytes"):
                                    got.pop(key, None)
                                want = dict(expected[kind])
                                for key in ("path", "pathBytes"):
                                    want.pop(key, None)
                                self.assertEqual(got, want)
                finally:
                    for f in opened:
                        f.close()
                    os.close(fd)
        finally:
            logging.disable(logging.NOTSET)
            shutil.rmtree(scratch)

    def test_a_name_that_is_not_utf8_is_written_as_the_tool_writes_it(self):
        scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        try:
            path = os.path.join(os.fsencode(scratch), b"caf\xe9-\x01.m4a")
            shutil.copyfile(PROTECTED, path)
            for command, function in [("protection", tarvix.protection_json), ("inspect", tarvix.inspect_json)]:
                run = subprocess.run([TOOL, command, "--json", "--", path], stdout=subprocess.PIPE)
                for what, name in [("bytes", path), ("str from os.fsdecode", os.fsdecode(path))]:
                    with self.subTest(command=command, form=what):
                        self.assertEqual(function(name).encode("utf-8") + b"\n", run.stdout)
                        self.assertEqual(json.loads(function(name))["pathBytes"], path.hex())
        finally:
            shutil.rmtree(scratch)

    def test_what_cannot_be_opened_raises_the_os_error_of_its_errno(self):
        for function in (tarvix.protection, tarvix.inspect, tarvix.protection_json, tarvix.inspect_json,
                         tarvix.protection_text, tarvix.inspect_text):
            with self.subTest(function.__name__):
                with self.assertRaises(FileNotFoundError) as raised:
                    function("/nonexistent/x.m4a")
                self.assertEqual(raised.exception.filename, "/nonexistent/x.m4a")
                with self.assertRaises(OSError) as raised:
                    function(FailingReads(read_bytes(PROTECTED), OSError(errno.EIO, "device gone")))
                self.assertEqual(raised.exception.errno, errno.EIO)

    def test_the_models_log_and_the_receiver_hear_the_diagnostic(self):
        heard = []
        model = tarvix.inspect(memoryview(NO_TRACK_HEADER), log=lambda m, n: heard.append((m, n)))
        self.assertEqual(len(heard), 1)
        self.assertIn(DIAGNOSTIC, heard[0][0])
        self.assertEqual(heard[0][1], "memory")
        self.assertTrue(any(DIAGNOSTIC in line for line in model["log"]), model["log"])


class NoSubprocessTest(unittest.TestCase):
    @unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
    def test_every_call_runs_in_this_process(self):
        def refuse(*args, **kwargs):
            raise AssertionError("a subprocess was started: %r" % (args,))

        with unittest.mock.patch.object(subprocess, "Popen", refuse), \
                unittest.mock.patch.object(os, "posix_spawn", refuse, create=True), \
                unittest.mock.patch.object(os, "fork", refuse, create=True):
            self.assertEqual(tarvix.status(PROTECTED).status, "protected")
            self.assertIs(tarvix.judge(PROTECTED), True)
            self.assertEqual(tarvix.protection(PROTECTED)["status"], "protected")
            self.assertEqual(tarvix.inspect(PROTECTED)["verdict"], 1)


class VersionTest(unittest.TestCase):
    def test_the_library_tells_its_version(self):
        self.assertRegex(tarvix.version(), r"^\d+\.\d+\.\d+$")
        if os.environ.get("TARVIX_VERSION"):
            self.assertEqual(tarvix.version(), os.environ["TARVIX_VERSION"])

    def test_the_statuses_are_the_librarys_words(self):
        from tarvix import _capi

        self.assertEqual(_capi.library().statuses, tarvix.STATUSES)


if __name__ == "__main__":
    unittest.main()
