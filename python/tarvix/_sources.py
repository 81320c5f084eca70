"""What a caller hands in, as a tarvix_source: a path, an open file descriptor, bytes in memory, or a
binary file object read through its own seek and readinto.

    str, os.PathLike, bytes   a path (bytes are a path, as everywhere in os)
    int                       an open file descriptor, read at offsets and left open
    bytearray, memoryview, mmap, array, ... (the buffer protocol)
                              the bytes themselves; memoryview(data) hands in bytes held as `bytes`
    an object with seek() and readinto() (or read())
                              a binary file object, read through the reader callbacks

A binary file object is read the cheapest way that gives the same bytes, and is left where it stood:
an io.BytesIO is read where its bytes lie (getbuffer()); a file that open() gave for reading (an
io.BufferedReader or io.FileIO, not a subclass) over a regular file is read at offsets through its
descriptor, which moves neither the object nor the descriptor; any other object of at most
WHOLE_READ bytes is read whole, in one pass of readinto() from its start, before the call (a file
that small is read whole by the library's first fetch anyway); a larger one, or one that gives
fewer bytes than its end said, is read through the reader callbacks, at the offsets the library asks.
"""
import array
import ctypes
import io
import mmap
import os
import stat
import sys
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Optional, Set, Union, cast

from . import _capi

if TYPE_CHECKING:
    from typing import Protocol

    class FileObject(Protocol):
        """A binary file object: seek() and readinto() (or read())."""

        def seek(self, offset: int, whence: int = ...) -> int: ...

        def readinto(self, buffer: memoryview) -> Optional[int]: ...

    Input = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", int, bytearray, memoryview, mmap.mmap,
                  "array.array[int]", FileObject]
else:
    Input = Any

_WINDOWS = sys.platform == "win32"

# Zero-copy access to buffers and memory where the interpreter offers its C API (CPython); other
# interpreters copy.
_pythonapi: Any = getattr(ctypes, "pythonapi", None)


class PyBuffer(ctypes.Structure):
    """Py_buffer of the interpreter's C API: where a buffer's bytes lie while it is exported."""

    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.c_void_p),
        ("strides", ctypes.c_void_p),
        ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


if _pythonapi is not None:
    try:
        _get_buffer = _pythonapi.PyObject_GetBuffer
        _get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
        _get_buffer.restype = ctypes.c_int
        _release_buffer = _pythonapi.PyBuffer_Release
        _release_buffer.argtypes = [ctypes.POINTER(PyBuffer)]
        _release_buffer.restype = None
        _memory_view = _pythonapi.PyMemoryView_FromMemory
        _memory_view.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_int]
        _memory_view.restype = ctypes.py_object
        # The same two with the view's address, for the calls' short way (a thread's own view).
        get_buffer_at: Optional[Callable[[Any, int, int], int]] = ctypes.PYFUNCTYPE(
            ctypes.c_int, ctypes.py_object, ctypes.c_void_p, ctypes.c_int)(("PyObject_GetBuffer", _pythonapi))
        release_buffer_at: Optional[Callable[[int], None]] = ctypes.PYFUNCTYPE(None, ctypes.c_void_p)(
            ("PyBuffer_Release", _pythonapi))
    except AttributeError:
        _pythonapi = None
if _pythonapi is None:
    get_buffer_at = release_buffer_at = None

_PyBUF_SIMPLE = 0
_PyBUF_WRITE = 0x200

# Types found to have no buffer protocol (asking a type for it fails the same way for each of its
# objects): a file object of such a type is not asked again. Types that file objects have: str,
# bytes and int are told apart before, a handful of classes in a program.
NO_BUFFER: Set[type] = {io.BytesIO, io.BufferedReader, io.FileIO, io.BufferedRandom}
_NO_BUFFER_LIMIT = 64


def no_buffer(kind: type) -> None:
    """Notes that objects of `kind` have no buffer protocol."""
    if len(NO_BUFFER) < _NO_BUFFER_LIMIT:
        NO_BUFFER.add(kind)


def _path_bytes(path: Union[str, bytes]) -> bytes:
    native = os.fsencode(path)
    if b"\0" in native:
        raise ValueError("path %r holds a NUL character" % (path,))
    return native


def _path16(path: Union[str, bytes]) -> bytes:
    text = os.fsdecode(path)
    if "\0" in text:
        raise ValueError("path %r holds a NUL character" % (path,))
    # Names Windows gives may hold unpaired surrogates; they go through as they are.
    return text.encode("utf-16-le", "surrogatepass") + b"\0\0"


class Prepared:
    """One source for one call: the tarvix_source, what it points into, and how it is let go.

    An exception raised inside a reader callback is kept in `failure` (the callback answers -1, so
    the call sees a failed read) and raised by `finish()` once the call is back."""

    __slots__ = ("source", "path", "keep", "failure", "_buffer", "_restore")

    def __init__(self) -> None:
        self.source = _capi.Source()
        self.path: Union[str, bytes, None] = None  # what the result calls the source
        self.keep: List[Any] = []
        self.failure: Optional[BaseException] = None
        self._buffer: Optional[PyBuffer] = None
        self._restore: Optional[Callable[[], None]] = None

    def finish(self) -> None:
        """Releases the buffer, puts a file object back where it was, and raises what a callback raised."""
        if self._buffer is not None:
            _release_buffer(ctypes.byref(self._buffer))
            self._buffer = None
        restore, self._restore = self._restore, None
        failure, self.failure = self.failure, None
        try:
            if restore is not None:
                restore()
        except BaseException:
            if failure is None:
                raise
        if failure is not None:
            raise failure

    def __enter__(self) -> "Prepared":
        return self

    def __exit__(self, kind: Any, value: Any, trace: Any) -> None:
        if kind is None:
            self.finish()
        else:
            try:
                self.finish()
            except BaseException:
                pass  # the exception already on its way is the one to see


def prepare(thing: Input, no_buffer: bool = False) -> Prepared:
    """The tarvix_source for `thing`; raises TypeError for what is none of the inputs above and
    ValueError for a path with a NUL character. `no_buffer`: the caller found already that `thing`
    has no buffer protocol."""
    prepared = Prepared()
    source = prepared.source
    if isinstance(thing, (str, bytes)) or hasattr(thing, "__fspath__"):
        path = os.fspath(cast("os.PathLike[str]", thing))
        prepared.path = path
        if _WINDOWS:
            data = _path16(path)
            prepared.keep.append(data)
            source.kind = _capi.SOURCE_PATH16
            source.path16 = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p)
        else:
            source.kind = _capi.SOURCE_PATH
            source.path = _path_bytes(path)
        return prepared
    if isinstance(thing, int) and not isinstance(thing, bool):
        if sys.platform == "win32":
            import msvcrt  # the HANDLE behind a C run-time descriptor

            source.file = msvcrt.get_osfhandle(thing)
        else:
            source.file = thing
        source.kind = _capi.SOURCE_FILE
        return prepared
    kind = type(thing)
    if kind in _DESCRIPTOR_FILES or kind is io.BytesIO:
        _prepare_file_object(prepared, thing)
        return prepared
    view = None
    if not no_buffer:
        try:
            view = memoryview(thing)  # type: ignore[arg-type]
        except TypeError:
            pass
    if view is not None:
        _prepare_buffer(prepared, thing, view)
        return prepared
    if isinstance(thing, io.TextIOBase):
        raise TypeError("a text file was given; open the file in binary mode ('rb')")
    if callable(getattr(thing, "seek", None)) and (callable(getattr(thing, "readinto", None))
                                                   or callable(getattr(thing, "read", None))):
        _prepare_file_object(prepared, thing)
        return prepared
    raise TypeError("expected a path (str, bytes, os.PathLike), a file descriptor, a bytes-like buffer or a "
                    "binary file object, not %s" % type(thing).__name__)


def _prepare_buffer(prepared: Prepared, thing: Any, view: memoryview) -> None:
    source = prepared.source
    source.kind = _capi.SOURCE_MEMORY
    if _pythonapi is not None:
        buffer = PyBuffer()
        try:
            _get_buffer(thing, ctypes.byref(buffer), _PyBUF_SIMPLE)
            exported = True
        except BufferError:
            exported = False  # not contiguous: copied below
        if exported:
            prepared._buffer = buffer
            source.data = buffer.buf
            source.size = buffer.len
            return
    data = view.tobytes()
    prepared.keep.append(data)
    source.data = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p)
    source.size = len(data)


# A file object of at most this many bytes is read whole before the call, in one readinto() from its
# start, and handed in as memory: the library's first fetch takes a file this small whole anyway, so
# the same bytes are read, without a callback into Python per fetch.
WHOLE_READ = 64 << 10

# The exact types whose bytes are those of their descriptor: a file open() gave for reading, buffered
# or raw. A subclass may read differently (decrypt, decompress) and is read through its methods.
_DESCRIPTOR_FILES = (io.BufferedReader, io.FileIO)


def _prepare_file_object(prepared: Prepared, f: Any) -> None:
    """The source for a binary file object: its buffer, its descriptor, its bytes read whole, or
    the reader callbacks over its seek and readinto; the object is left where it stood."""
    kind = type(f)
    if kind is io.BytesIO:
        # Read where the bytes lie; the object's position is not touched, nor can it be resized
        # while the view is held.
        view = f.getbuffer()
        prepared.keep.append(view)
        _name_reader(prepared, None)
        _prepare_buffer(prepared, view, view)
        prepared._restore = view.release
        return
    if kind in _DESCRIPTOR_FILES and not _WINDOWS and f.readable():
        # Read at offsets through the descriptor (positioned reads move no position). Not on
        # Windows: a read at an offset there moves the handle's file pointer, the object's position.
        fd = f.fileno() if kind is io.FileIO or type(f.raw) is io.FileIO else -1
        if fd >= 0 and stat.S_ISREG(os.fstat(fd).st_mode):
            _name_reader(prepared, getattr(f, "name", None))
            prepared.source.kind = _capi.SOURCE_FILE
            prepared.source.file = fd
            return
    _name_reader(prepared, getattr(f, "name", None))
    seekable = getattr(f, "seekable", None)
    if callable(seekable) and not seekable():
        raise io.UnsupportedOperation("the file object cannot seek, and the library reads at offsets; read it "
                                      "into memory and hand in memoryview(data)")
    start = f.tell() if callable(getattr(f, "tell", None)) else None
    reader = _Reader(prepared, f)
    seek = reader.seek

    def restore() -> None:
        if start is not None:
            seek(start)

    try:
        size = reader.size = int(seek(0, io.SEEK_END))
        if 0 <= size <= WHOLE_READ:
            # Read whole into memory of its own, which the call reads where it lies.
            whole = ctypes.create_string_buffer(size)
            if reader.read_at(memoryview(whole).cast("B"), 0) == size:
                prepared.keep.append(whole)
                prepared._restore = restore
                source = prepared.source
                source.kind = _capi.SOURCE_MEMORY
                source.data = ctypes.addressof(whole)
                source.size = size
                return
    except BaseException:
        try:
            restore()
        except BaseException:
            pass  # the failure that came first is the one to see
        raise
    key = id(reader)
    _readers[key] = reader
    callbacks = prepared.source.reader
    callbacks.read = _READ_CALLBACK
    callbacks.size = _SIZE_CALLBACK
    callbacks.user = key
    prepared.source.kind = _capi.SOURCE_READER

    def restore_and_forget() -> None:
        _readers.pop(key, None)
        restore()

    prepared._restore = restore_and_forget


def _name_reader(prepared: Prepared, name: Any) -> None:
    """What the result and the diagnostics call a file object: its name, else "reader"."""
    if isinstance(name, (str, bytes)):
        prepared.path = name
        prepared.source.name = os.fsencode(name).replace(b"\0", b"?")
    else:
        prepared.source.name = b"reader"


class _Reader:
    """One call's file object, as the two module-wide callbacks find it by the user pointer."""

    __slots__ = ("prepared", "seek", "readinto", "read", "size", "__weakref__")

    def __init__(self, prepared: Prepared, f: Any) -> None:
        self.prepared = prepared
        self.seek = f.seek
        self.readinto = getattr(f, "readinto", None)
        self.read = getattr(f, "read", None)
        self.size = -1  # as the object's end said before the call

    def fail(self, error: BaseException) -> None:
        if self.prepared.failure is None:
            self.prepared.failure = error

    def read_at(self, view: memoryview, offset: int) -> int:
        """Reads into `view` from `offset` until it is full or the object has no more; the count."""
        self.seek(offset)
        count = len(view)
        done = 0
        readinto = self.readinto
        if readinto is not None:
            while done < count:
                n = readinto(view[done:] if done else view)
                if n is None:
                    raise BlockingIOError("the file object has no bytes ready (non-blocking)")
                if n <= 0:
                    break
                done += n
        else:
            read = self.read
            while done < count:
                data = read(count - done) if read is not None else None
                if data is None:
                    raise BlockingIOError("the file object has no bytes ready (non-blocking)")
                if not data:
                    break
                if len(data) > count - done:
                    raise ValueError("the file object's read(%d) gave %d bytes" % (count - done, len(data)))
                view[done:done + len(data)] = data
                done += len(data)
        return done


# The readers of the calls in progress, by the user pointer their callbacks are given.
_readers: Dict[int, _Reader] = {}


def _reader_size(user: Optional[int]) -> int:
    # The library asks once per call, as the call begins: the end the object told just before.
    return _readers[user or 0].size


def _reader_read(user: Optional[int], buffer: int, count: int, offset: int) -> int:
    reader = _readers[user or 0]
    try:
        if _pythonapi is not None:
            return reader.read_at(_memory_view(buffer, count, _PyBUF_WRITE), offset)
        # Without the interpreter's C API (another interpreter than CPython): read, then copy.
        room = ctypes.create_string_buffer(count)
        done = reader.read_at(memoryview(room).cast("B"), offset)
        ctypes.memmove(buffer, room, done)
        return done
    except BaseException as error:
        reader.fail(error)
        return -1


# Made once: a ctypes callback is costly to make, and these two serve every call.
_READ_CALLBACK = _capi.READ_FUNCTION(_reader_read)
_SIZE_CALLBACK = _capi.SIZE_FUNCTION(_reader_size)
