"""What a caller hands in, as a tarvix_source: a path, an open file descriptor, bytes in memory, or a
binary file object read through its own seek and readinto.

    str, os.PathLike, bytes   a path (bytes are a path, as everywhere in os)
    int                       an open file descriptor, read at offsets and left open
    bytearray, memoryview, mmap, array, ... (the buffer protocol)
                              the bytes themselves; memoryview(data) hands in bytes held as `bytes`
    an object with seek() and readinto() (or read())
                              a binary file object, read through the reader callbacks
"""
import array
import ctypes
import io
import mmap
import os
import sys
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Optional, Union, cast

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


def prepare(thing: Input) -> Prepared:
    """The tarvix_source for `thing`; raises TypeError for what is none of the inputs above and
    ValueError for a path with a NUL character."""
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
    try:
        view = memoryview(thing)  # type: ignore[arg-type]
    except TypeError:
        view = None
    if view is not None:
        _prepare_buffer(prepared, thing, view)
        return prepared
    if isinstance(thing, io.TextIOBase):
        raise TypeError("a text file was given; open the file in binary mode ('rb')")
    if callable(getattr(thing, "seek", None)) and (callable(getattr(thing, "readinto", None))
                                                   or callable(getattr(thing, "read", None))):
        _prepare_reader(prepared, thing)
        return prepared
    raise TypeError("expected a path (str, bytes, os.PathLike), a file descriptor, a bytes-like buffer or a "
                    "binary file object, not %s" % type(thing).__name__)


def _prepare_buffer(prepared: Prepared, thing: Any, view: memoryview) -> None:
    source = prepared.source
    source.kind = _capi.SOURCE_MEMORY
    prepared.path = None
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


class _Reader:
    """One call's file object, as the two module-wide callbacks find it by the user pointer."""

    __slots__ = ("prepared", "seek", "readinto", "read", "__weakref__")

    def __init__(self, prepared: Prepared, f: Any) -> None:
        self.prepared = prepared
        self.seek = f.seek
        self.readinto = getattr(f, "readinto", None) if _pythonapi is not None else None
        self.read = getattr(f, "read", None)

    def fail(self, error: BaseException) -> None:
        if self.prepared.failure is None:
            self.prepared.failure = error


# The readers of the calls in progress, by the user pointer their callbacks are given.
_readers: Dict[int, _Reader] = {}


def _reader_size(user: Optional[int]) -> int:
    reader = _readers[user or 0]
    try:
        return int(reader.seek(0, io.SEEK_END))
    except BaseException as error:
        reader.fail(error)
        return -1


def _reader_read(user: Optional[int], buffer: int, count: int, offset: int) -> int:
    reader = _readers[user or 0]
    try:
        reader.seek(offset)
        done = 0
        readinto = reader.readinto
        if readinto is not None:
            view = _memory_view(buffer, count, _PyBUF_WRITE)
            while done < count:
                n = readinto(view[done:] if done else view)
                if n is None:
                    raise BlockingIOError("the file object has no bytes ready (non-blocking)")
                if n <= 0:
                    break
                done += n
        else:
            read = reader.read
            while done < count:
                data = read(count - done) if read is not None else None
                if data is None:
                    raise BlockingIOError("the file object has no bytes ready (non-blocking)")
                if not data:
                    break
                ctypes.memmove(buffer + done, bytes(data), len(data))
                done += len(data)
        return done
    except BaseException as error:
        reader.fail(error)
        return -1


# Made once: a ctypes callback is costly to make, and these two serve every call.
_READ_CALLBACK = _capi.READ_FUNCTION(_reader_read)
_SIZE_CALLBACK = _capi.SIZE_FUNCTION(_reader_size)


def _prepare_reader(prepared: Prepared, f: Any) -> None:
    """The reader callbacks over a binary file object."""
    name = getattr(f, "name", None)
    if isinstance(name, (str, bytes)):
        prepared.path = name
        prepared.source.name = os.fsencode(name).replace(b"\0", b"?")
    seekable = getattr(f, "seekable", None)
    if callable(seekable) and not seekable():
        raise io.UnsupportedOperation("the file object cannot seek, and the library reads at offsets; read it "
                                      "into memory and hand in memoryview(data)")
    start = f.tell() if callable(getattr(f, "tell", None)) else None
    reader = _Reader(prepared, f)
    key = id(reader)
    _readers[key] = reader
    callbacks = prepared.source.reader
    callbacks.read = _READ_CALLBACK
    callbacks.size = _SIZE_CALLBACK
    callbacks.user = key
    prepared.source.kind = _capi.SOURCE_READER
    seek = reader.seek

    def restore() -> None:
        _readers.pop(key, None)
        if start is not None:
            seek(start)

    prepared._restore = restore
