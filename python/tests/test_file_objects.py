"""Binary file objects: each kind is read its own way (a BytesIO where its bytes lie, a file open()
gave through its descriptor, a small object whole before the call, a large one through the reader
callbacks), and every way gives what the path gives and leaves the object where it stood."""
import errno
import io
import logging
import os
import shutil
import tempfile
import unittest
import unittest.mock

import tarvix
from tarvix import _sources
from boxes import box, zeros
from test_api import CORPUS, HAS_SAMPLES, PROTECTED, SAMPLES, SAMPLE_STATUSES, ShortReads, read_bytes


class OwnFile:
    """A file object of the caller's own class over bytes: seek, tell and readinto, counting reads."""

    def __init__(self, data, name=None):
        self.inner = io.BytesIO(data)
        self.reads = []  # (offset, count) of each readinto
        if name is not None:
            self.name = name

    def seek(self, offset, whence=io.SEEK_SET):
        return self.inner.seek(offset, whence)

    def tell(self):
        return self.inner.tell()

    def readinto(self, buffer):
        self.reads.append((self.inner.tell(), len(buffer)))
        return self.inner.readinto(buffer)


class ReadsOnly(OwnFile):
    """seek() and read() only."""

    readinto = None  # type: ignore

    def read(self, count=-1):
        return self.inner.read(count)


class ReadsTooMuch(ReadsOnly):
    """read(n) gives more than n bytes."""

    def read(self, count=-1):
        return self.inner.read(count) + b"\xff" * 16


class EndSaysMore(OwnFile):
    """Its end lies `extra` bytes beyond the bytes it gives."""

    def __init__(self, data, extra):
        super().__init__(data)
        self.extra = extra

    def seek(self, offset, whence=io.SEEK_SET):
        at = self.inner.seek(offset, whence)
        return at + self.extra if whence == io.SEEK_END else at


class CountingReader(io.BufferedReader):
    """A subclass of what open() gives, which may read differently: it is read through its methods."""

    calls = 0

    def readinto(self, buffer):
        CountingReader.calls += 1
        return super().readinto(buffer)


def larger_than_a_whole_read(data):
    """The same movie with free space after it, so that it is more than the module reads whole."""
    return data + box("free", zeros(_sources.WHOLE_READ + 4096 - len(data) % 4096))


@unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class FileObjectsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        self.opened = []

    def tearDown(self):
        for f in self.opened:
            f.close()
        shutil.rmtree(self.scratch)

    def write(self, name, data):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def open(self, *args, **kwargs):
        f = open(*args, **kwargs)
        self.opened.append(f)
        return f

    def objects(self, path, data):
        """(what, file object, the path its result names) for every kind over the file at `path`."""
        raw = self.open(path, "rb", buffering=0)
        subclassed = CountingReader(self.open(path, "rb", buffering=0))
        over_bytes = io.BufferedReader(io.BytesIO(data))
        self.opened += [subclassed, over_bytes]
        return [
            ("open()", self.open(path, "rb"), path),
            ("open() unbuffered", self.open(path, "rb", buffering=0), path),
            ("open() for reading and writing", self.open(path, "r+b"), path),
            ("a descriptor's file, named by its number", self.open(os.dup(raw.fileno()), "rb"), None),
            ("a subclass of open()'s", subclassed, path),
            ("buffered over bytes", over_bytes, None),
            ("io.BytesIO", io.BytesIO(data), None),
            ("a subclass of io.BytesIO", type("Bytes", (io.BytesIO,), {})(data), None),
            ("own class", OwnFile(data, name=path), path),
            ("own class without a name", OwnFile(data), None),
            ("read() without readinto()", ReadsOnly(data), None),
            ("short reads", ShortReads(data), None),
        ]

    def check_objects(self, path):
        data = read_bytes(path)
        expected = tarvix.status(path)
        expected_json = {kind: getattr(tarvix, kind)(path) for kind in ("protection", "inspect")}
        for key in ("path", "pathBytes"):
            for kind in expected_json:
                expected_json[kind].pop(key, None)
        for what, f, name in self.objects(path, data):
            with self.subTest(file=os.path.basename(path), size=len(data), source=what):
                f.seek(5)
                result = tarvix.status(f)
                self.assertEqual(result[1:], expected[1:])
                self.assertEqual(result.path, name)
                self.assertEqual(f.tell(), 5, "left where it stood")
                for kind, want in expected_json.items():
                    got = getattr(tarvix, kind)(f)
                    for key in ("path", "pathBytes"):
                        got.pop(key, None)
                    self.assertEqual(got, want, kind)
                self.assertEqual(f.tell(), 5)

    def test_every_kind_of_file_object_gives_the_answer_of_the_path(self):
        for name, *_ in SAMPLE_STATUSES:
            data = read_bytes(os.path.join(SAMPLES, name))
            self.check_objects(os.path.join(SAMPLES, name))
            self.check_objects(self.write("large-" + name, larger_than_a_whole_read(data)))

    def test_a_file_opened_for_reading_is_read_through_its_descriptor_without_moving(self):
        data = read_bytes(PROTECTED)
        for what, f in [("buffered", self.open(PROTECTED, "rb")), ("unbuffered", self.open(PROTECTED, "rb", 0))]:
            with self.subTest(what):
                f.seek(5)
                self.assertEqual(f.read(3), data[5:8])  # a buffered one now holds bytes read ahead
                descriptor_at = os.lseek(f.fileno(), 0, os.SEEK_CUR)
                with unittest.mock.patch.object(f, "readinto", side_effect=AssertionError("read through readinto")):
                    self.assertEqual(tarvix.status(f).status, "protected")
                self.assertEqual(os.lseek(f.fileno(), 0, os.SEEK_CUR), descriptor_at)
                self.assertEqual(f.read(10), data[8:18], "reading goes on where it was")

    def test_a_subclass_of_what_open_gives_is_read_through_its_methods(self):
        CountingReader.calls = 0
        f = CountingReader(self.open(PROTECTED, "rb", buffering=0))
        self.opened.append(f)
        self.assertEqual(tarvix.status(f).status, "protected")
        self.assertGreater(CountingReader.calls, 0)

    def test_a_bytesio_is_read_where_its_bytes_lie_and_can_grow_after(self):
        f = io.BytesIO(read_bytes(PROTECTED))
        f.seek(7)
        with unittest.mock.patch.object(_sources, "WHOLE_READ", -1):
            self.assertEqual(tarvix.status(f).status, "protected")
        self.assertEqual(f.tell(), 7)
        f.seek(0, io.SEEK_END)
        f.write(b"more")  # the view of its bytes was let go
        self.assertEqual(tarvix.status(f).status, "protected")

    def test_a_small_object_is_read_whole_at_once_a_large_one_where_the_library_asks(self):
        small = OwnFile(read_bytes(PROTECTED))
        self.assertEqual(tarvix.status(small).status, "protected")
        self.assertEqual(small.reads, [(0, len(read_bytes(PROTECTED)))])
        data = larger_than_a_whole_read(read_bytes(PROTECTED))
        large = OwnFile(data)
        self.assertEqual(tarvix.status(large).status, "protected")
        self.assertNotIn((0, len(data)), large.reads)
        self.assertLess(sum(count for _, count in large.reads), len(data), "the free space is not read")

    def test_reading_whole_and_through_the_callbacks_agree(self):
        # A small object is read whole before the call; with the limit below every size, each is
        # read through the callbacks.
        files = [os.path.join(SAMPLES, name) for name, *_ in SAMPLE_STATUSES]
        if os.path.isdir(CORPUS):
            files += [os.path.join(CORPUS, n) for n in sorted(os.listdir(CORPUS)) if os.path.isfile(os.path.join(CORPUS, n))]
        logging.disable(logging.WARNING)  # the corpus has files with the parser's diagnostic
        try:
            for path in files:
                data = read_bytes(path)
                whole = tarvix.status(OwnFile(data))
                with unittest.mock.patch.object(_sources, "WHOLE_READ", -1):
                    through_callbacks = OwnFile(data)
                    self.assertEqual(tarvix.status(through_callbacks), whole, path)
        finally:
            logging.disable(logging.NOTSET)

    def test_an_object_whose_end_says_more_than_it_gives_is_judged_as_the_callbacks_see_it(self):
        for extra in (1, 4096):
            for what, data in [("small", read_bytes(PROTECTED)), ("large", larger_than_a_whole_read(read_bytes(PROTECTED)))]:
                with self.subTest(extra=extra, size=what):
                    got = tarvix.status(EndSaysMore(data, extra))
                    with unittest.mock.patch.object(_sources, "WHOLE_READ", -1):
                        self.assertEqual(tarvix.status(EndSaysMore(data, extra)), got)
                    self.assertEqual(got.size, len(data) + extra)

    def test_failures_of_the_object_come_out_as_raised_and_it_is_put_back(self):
        small = read_bytes(PROTECTED)
        large = larger_than_a_whole_read(small)

        class Failing(OwnFile):
            def __init__(self, data, error, at):
                super().__init__(data)
                self.error, self.at = error, at

            def readinto(self, buffer):
                if self.inner.tell() + len(buffer) > self.at:
                    raise self.error
                return super().readinto(buffer)

        class EndFails(OwnFile):
            def seek(self, offset, whence=io.SEEK_SET):
                if whence == io.SEEK_END:
                    raise OSError(errno.ESPIPE, "no end")
                return super().seek(offset, whence)

        eio = OSError(errno.EIO, "device gone")
        cases = [
            ("small, at the first read", Failing(small, eio, 0), OSError),
            ("large, at the first read", Failing(large, eio, 0), OSError),
            ("large, half way", Failing(large, eio, len(small) // 2), OSError),
            ("a bug of the caller's", Failing(large, ZeroDivisionError("oops"), 100), ZeroDivisionError),
            ("its end cannot be told", EndFails(small), OSError),
            ("small, read() gives more than asked", ReadsTooMuch(small), ValueError),
            ("large, read() gives more than asked", ReadsTooMuch(large), ValueError),
        ]
        for what, f, kind in cases:
            with self.subTest(what):
                f.seek(3)
                with self.assertRaises(kind):
                    tarvix.status(f)
                self.assertEqual(f.tell(), 3)
        self.assertEqual(tarvix.status(OwnFile(large)).status, "protected")

    def test_the_report_and_the_diagnostics_name_the_object_as_before(self):
        # A file object's name, else "reader", whichever way its bytes are read.
        small = read_bytes(PROTECTED)
        for what, make, name in [
            ("open()", lambda data, path: self.open(path, "rb"), None),
            ("io.BytesIO", lambda data, path: io.BytesIO(data), "reader"),
            ("own class with a name", lambda data, path: OwnFile(data, name="movie.m4a"), "movie.m4a"),
            ("own class without one", lambda data, path: OwnFile(data), "reader"),
        ]:
            for size, data in [("small", small), ("large", larger_than_a_whole_read(small))]:
                path = self.write("%s-%s.m4a" % (what.replace(" ", "-"), size), data)
                with self.subTest(what, size=size):
                    f = make(data, path)
                    for kind in ("protection", "inspect"):
                        self.assertEqual(getattr(tarvix, kind)(f)["path"], name or path, kind)

    def test_a_file_opened_for_writing_only_is_not_read_through_its_descriptor(self):
        path = self.write("written.m4a", read_bytes(PROTECTED))
        with self.assertRaises(io.UnsupportedOperation):
            tarvix.status(self.open(path, "ab", buffering=0))


if __name__ == "__main__":
    unittest.main()
