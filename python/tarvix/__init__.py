"""Tells whether an MP4 / QuickTime file carries DRM-protected audio or video.

    import tarvix
    tarvix.judge("movie.m4v")        # True when a video or sound track is 'drms' (JudgeMP4HaveDRM's 1)
    r = tarvix.status("movie.m4v")   # protected / clear / unparsed / unreadable, the schemes, ...
    r.status, r.schemes              # ('protected', ('cenc',))
    tarvix.inspect("movie.m4v")      # the parse model, as `tarvix inspect --json` gives it
    tarvix.protection("movie.m4v")   # the protection report, as `tarvix protection --json` gives it
    tarvix.protection_text("movie.m4v")  # the same as `tarvix protection` prints it

Every call runs in the library, in this process, through its C API (tarvix.h). Where the library is
looked for is told in tarvix._loader: TARVIX_LIBRARY, beside this module (where `pip install`
puts it), the system's loader.

What a call takes (tarvix._sources): a path (str, bytes, os.PathLike), an open file descriptor
(int), bytes in memory (anything with the buffer protocol but `bytes`, which is a path: hand in
memoryview(data)), or a binary file object, read through its seek() and readinto().

Errors: OSError (FileNotFoundError, PermissionError, ...) with the system's errno is only ever about
the file the caller named; TarvixError about the library itself (it cannot be loaded, it runs out of
memory). What the caller's file object raises while it is read comes out as it was raised.
"""
import ctypes
import errno as _errno
import io
import json
import logging
import os
import struct
import sys
import threading
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple, Union

from . import _capi
from . import _loader
from . import _sources

__all__ = ["judge", "status", "Result", "inspect", "inspect_json", "inspect_text", "protection", "protection_json",
           "protection_text", "scan", "version", "library_path", "STATUSES", "TarvixError"]
__version__ = "0.2.0"

PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# What a call reads: a path, a file descriptor, a buffer or a binary file object.
Source = _sources.Input
# A diagnostic's receiver: (message, name of the source).
LogFunction = Callable[[str, str], None]

#: The four statuses, in the order the tool lists and counts them.
STATUSES = ("protected", "clear", "unparsed", "unreadable")

_logger = logging.getLogger("tarvix")
_WINDOWS = sys.platform == "win32"
_FS_ENCODING = sys.getfilesystemencoding()
_FS_ERRORS = sys.getfilesystemencodeerrors()


class TarvixError(RuntimeError):
    """A failure of the library itself, never of the file the caller named: it cannot be found or
    loaded, memory for a call could not be had, or it reports a fault of its own. A file that cannot
    be opened raises OSError (FileNotFoundError, PermissionError, ...) with the system's errno."""

    #: The library's error code (tarvix_error: 2 out of memory, ...) when it reported one, else 0.
    code: int = 0


class Result(NamedTuple):
    """The judgement of one source. The fields and their order are those of `tarvix judge --json`,
    then what that line leaves out."""

    path: Union[str, bytes, None]  # the path as given (a file object's name; None for memory)
    status: str  # one of STATUSES
    schemes: Tuple[str, ...]  # schemes of the protected video and sound entries, sorted ("cenc", "unknown")
    verdict: int  # JudgeMP4HaveDRM's answer for these bytes: 1 only for 'drms'
    parsed: bool  # the box structure parsed
    reason: int  # the walk's reason code: 0 parsed, -1 not walked
    error: Optional[str]  # unreadable: the system's reason, else None
    errno: int  # unreadable: the system's error number, else 0
    failure: Optional[str]  # unparsed: where the walk failed ("moov/trak[2]/mdia: no minf"), else None
    size: int  # the source's size in bytes; -1 when it could not be read
    more_schemes: bool  # the file names more schemes than `schemes` holds
    report_incomplete: bool  # the protection report stopped early; status and schemes are from before

    @property
    def protected(self) -> bool:
        return self.status == "protected"


def _library() -> _capi.Library:
    try:
        return _capi.library()
    except _capi.LoadError as error:
        raise TarvixError(str(error)) from None


def library_path() -> str:
    """The library this module calls, loading it when that has not happened yet."""
    return _library().path


def version() -> str:
    """The library's version at run time ("MAJOR.MINOR.PATCH"); __version__ is the module's."""
    return _library().version


# Diagnostics: one C callback for the module. It forwards to the receiver of the call in progress
# on its thread, else to the logger "tarvix" (a warning: "NAME: MESSAGE").


def _forward_log(user: Any, message: bytes, name: bytes) -> None:
    room: Optional[_Room] = getattr(_thread, "current", None)
    try:
        text = message.decode("utf-8", "replace")
        source = (name or b"").decode("utf-8", "replace")
        if room is not None and room.log is not None:
            room.log(text, source)
        else:
            _logger.warning("%s: %s", source, text)
    except BaseException as error:  # nothing may unwind through the library; raised after the call
        if room is not None and room.failure is None:
            room.failure = error


_LOG_CALLBACK = _capi.LOG_FUNCTION(_forward_log)
_OPTIONS = _capi.Options(_LOG_CALLBACK, None)
_OPTIONS_ADDRESS = ctypes.addressof(_OPTIONS)


def _text(field: bytes) -> str:
    return field.decode("utf-8", "replace")


# The fixed part of tarvix_result (status .. report_incomplete, then size), read in one unpack.
_HEAD = struct.Struct("=8iq")
assert _capi.Result.size.offset == 32 and _capi.Result.schemes.offset == _HEAD.size

_get_buffer_at = _sources.get_buffer_at
_BytesIO = io.BytesIO
_release_buffer_at = _sources.release_buffer_at


class _Room:
    """What one call needs: a source, a result, a view of a buffer, the call's log receiver and
    what that raised. Each thread keeps one for its calls; a call made while another is in progress
    on the same thread (from a log receiver or a file object's readinto) takes a fresh one."""

    __slots__ = ("source", "result", "addresses", "buffer", "buffer_address", "log", "failure", "busy",
                 "exported", "in_memory", "in_memory_address")

    def __init__(self) -> None:
        self.source = _capi.Source()
        self.result = _capi.Result()
        self.addresses = (ctypes.addressof(self.source), ctypes.addressof(self.result))
        # An io.BytesIO's bytes, read where they lie, under the name file objects without one have.
        self.in_memory = _capi.Source()
        self.in_memory.kind = _capi.SOURCE_MEMORY
        self.in_memory.name = b"reader"
        self.in_memory_address = ctypes.addressof(self.in_memory)
        self.buffer = _sources.PyBuffer()
        self.buffer_address = ctypes.addressof(self.buffer)
        self.log: Optional[LogFunction] = None
        self.failure: Optional[BaseException] = None
        self.busy = False
        self.exported = False  # the view holds a buffer, to be released after the call

    def export(self, source: Any) -> bool:
        """Exports `source`'s bytes into the view, when it has the buffer protocol and they lie in
        one piece."""
        try:
            _get_buffer_at(source, self.buffer_address, 0)  # type: ignore[misc]
        except TypeError:
            _sources.no_buffer(type(source))
            return False
        except BufferError:
            return False
        self.exported = True
        return True


_thread = threading.local()  # .room: the thread's own _Room; .current: the call in progress
_new_result = tuple.__new__


def _own_room() -> _Room:
    room: Optional[_Room] = getattr(_thread, "room", None)
    if room is None:
        room = _thread.room = _Room()
    return room


def _call(source: Source, log: Optional[LogFunction], function: Callable[..., int],
          middle: Tuple[Any, ...]) -> Tuple[_Room, Union[str, bytes, None]]:
    """Calls `function(source, options, *middle, result)` of the library on `source`; returns the
    room whose result the call filled, and the source's path as given."""
    try:
        room: _Room = _thread.room
    except AttributeError:
        room = _own_room()
    if room.busy:
        room = _Room()
    # Paths and buffers take the short way, in the room's own source.
    path: Union[str, bytes, None]
    prepared: Optional[_sources.Prepared] = None
    held: Optional[memoryview] = None
    if isinstance(source, (str, bytes)) and not _WINDOWS:
        path = source
        native = source.encode(_FS_ENCODING, _FS_ERRORS) if isinstance(source, str) else source
        if b"\0" in native:
            raise ValueError("path %r holds a NUL character" % (source,))
        into = room.source
        into.kind = _capi.SOURCE_PATH
        into.path = native
        source_address, result_address = room.addresses
    elif (_get_buffer_at is not None and type(source) not in _sources.NO_BUFFER and not hasattr(source, "__fspath__")
          and room.export(source)):
        # A buffer: its bytes are read where they lie, held by the view until the call is back.
        path = None
        view = room.buffer
        into = room.source
        into.kind = _capi.SOURCE_MEMORY
        into.data = view.buf
        into.size = view.len
        source_address, result_address = room.addresses
    elif type(source) is _BytesIO and _get_buffer_at is not None:
        # Its bytes where they lie, through the view getbuffer() gives, which keeps the object
        # from being resized until it is let go after the call; its position is not touched.
        path = None
        held = source.getbuffer()
        room.export(held)
        view = room.buffer
        into = room.in_memory
        into.data = view.buf
        into.size = view.len
        source_address = room.in_memory_address
        result_address = room.addresses[1]
    else:
        prepared = _sources.prepare(source, type(source) in _sources.NO_BUFFER)
        path = prepared.path
        source_address = ctypes.addressof(prepared.source)
        result_address = room.addresses[1]
    outer = getattr(_thread, "current", None)
    _thread.current = room
    room.busy = True
    room.log = log
    try:
        # The library keeps no pointer past the call: source and result live in `room` (or
        # `prepared`), the options for the module's life.
        code = function(source_address, _OPTIONS_ADDRESS, *middle, result_address)
    finally:
        _thread.current = outer
        room.busy = False
        room.log = None
        if room.exported:
            room.exported = False
            _release_buffer_at(room.buffer_address)  # type: ignore[misc]
        if held is not None:
            held.release()
        if prepared is not None:
            prepared.finish()  # raises what the caller's file object raised
    if room.failure is not None:  # the log receiver raised
        failure, room.failure = room.failure, None
        raise failure
    if code:
        raise _library_error(code)
    return room, path


def _library_error(code: int) -> TarvixError:
    """The TarvixError of an error code of the library; its `code` is that code."""
    if code == _capi.ERROR_MEMORY:
        error = TarvixError("tarvix: out of memory for the call")
    else:
        library = _capi.loaded or _library()
        error = TarvixError("tarvix: %s (%d)" % (_text(library.error_text(code)), code))
    error.code = code
    return error


def _result(room: _Room, path: Union[str, bytes, None]) -> Result:
    """The Result of the call that just filled `room`'s result."""
    library = _capi.loaded or _library()
    result = room.result
    status_value, verdict, parsed, reason, error, scheme_count, more, incomplete, size = _HEAD.unpack_from(result)
    if scheme_count:
        schemes = tuple(_text(result.schemes[i].value) for i in range(min(scheme_count, _capi.MAX_SCHEMES)))
    else:
        schemes = ()
    return _new_result(Result, (
        path, library.statuses[status_value] if 0 <= status_value < 4 else str(status_value), schemes,
        verdict, parsed != 0, reason, _text(result.error_text) if status_value == 3 else None, error,
        (_text(result.failure) or None) if not parsed else None, size, more != 0, incomplete != 0))


_NO_MIDDLE: Tuple[Any, ...] = ()


def _judge(source: Source, log: Optional[LogFunction]) -> Result:
    library = _capi.loaded or _library()
    return _result(*_call(source, log, library.judge_at, _NO_MIDDLE))


def _rendered(kind: str, form: str, source: Source, log: Optional[LogFunction],
              check: bool = True) -> Tuple[str, Result]:
    """The protection report or the parse model ("protection", "inspect") in one of its forms
    ("json": its line, "text": the tool's readable lines), and the judgement; with `check`, raises
    OSError for a source that cannot be read."""
    library = _capi.loaded or _library()
    function = (library.json_functions if form == "json" else library.text_functions).get(kind)
    if function is None:
        raise TarvixError("the library %s has no tarvix_%s_%s (it is older than the module)" % (library.path, kind, form))
    text = ctypes.c_void_p()
    length = ctypes.c_size_t()
    try:
        room, path = _call(source, log, function, (ctypes.addressof(text), ctypes.addressof(length)))
        result = _result(room, path)
        written = ctypes.string_at(text.value, length.value) if text.value else b""
    finally:
        library.free(text)
    if check and result.status == "unreadable":
        name = path if path is not None else getattr(source, "name", None)
        raise OSError(result.errno or _errno.EIO, result.error or os.strerror(result.errno or _errno.EIO), name)
    try:
        return written.decode("utf-8"), result
    except UnicodeDecodeError as error:
        raise TarvixError("the library wrote %s that is not UTF-8: %s" % (form, error)) from None


def _json(kind: str, source: Source, log: Optional[LogFunction], check: bool = True) -> Tuple[str, Result]:
    """The JSON line of the protection report or the parse model, and the judgement."""
    return _rendered(kind, "json", source, log, check)


_LINE_FORMS = {"text": _capi.LINE_TEXT, "judge-json": _capi.LINE_JUDGE_JSON, "scan-json": _capi.LINE_SCAN_JSON}


def _line_functions() -> Tuple[Callable[..., int], Callable[..., int]]:
    library = _capi.loaded or _library()
    if library.result_line is None or library.escape_line is None:
        raise TarvixError("the library %s has no tarvix_result_line (it is older than the module)" % library.path)
    return library.result_line, library.escape_line


def _judged_line(source: Source, log: Optional[LogFunction], form: str, name: bytes) -> Tuple[bytes, Result]:
    """The judgement of `source` and its line in one of the tool's forms ("text", "judge-json",
    "scan-json"), naming it `name` (bytes), without the newline: the bytes `tarvix judge` writes."""
    library = _capi.loaded or _library()
    result_line, _ = _line_functions()
    room, path = _call(source, log, library.judge_at, _NO_MIDDLE)
    result = _result(room, path)
    text = ctypes.c_void_p()
    length = ctypes.c_size_t()
    try:
        # The room's result is the one just filled: nothing else ran on this thread since.
        code = result_line(room.addresses[1], name, _LINE_FORMS[form], ctypes.addressof(text), ctypes.addressof(length))
        line = ctypes.string_at(text.value, length.value) if text.value else b""
    finally:
        library.free(text)
    if code:
        raise _library_error(code)
    return line, result


def _escaped_for_line(data: bytes) -> bytes:
    """`data` as the tool writes names into a line: control characters, bytes that are not UTF-8
    and backslashes escaped."""
    _, escape_line = _line_functions()
    length = ctypes.c_size_t()
    escape_line(data, len(data), None, 0, ctypes.addressof(length))
    room = ctypes.create_string_buffer(length.value + 1)
    code = escape_line(data, len(data), room, len(room), ctypes.addressof(length))
    if code:
        raise _library_error(code)
    return room.raw[:length.value]


def status(source: Source, *, log: Optional[LogFunction] = None) -> Result:
    """The judgement of a file, a buffer or a file object: its status, schemes, verdict and more.

    Every source is answered, one that cannot be opened or read too (status "unreadable", with
    the system's `errno` and `error`). `log` receives the call's diagnostics as (message, name);
    without it they go to the logger "tarvix". Raises TypeError for what is no source, ValueError for
    a path with a NUL character, TarvixError when the library fails (out of memory), and what the
    caller's file object raises.
    """
    return _judge(source, log)


def judge(source: Source) -> bool:
    """True when some video or sound track has the protected format 'drms': JudgeMP4HaveDRM's 1.

    False otherwise, as the library answers: also for a file that cannot be opened or does not
    parse, and for other protection schemes (status() tells those apart).
    """
    return _judge(source, None).verdict == 1


def protection_json(source: Source, *, log: Optional[LogFunction] = None) -> str:
    """The protection report as the line of `tarvix protection --json` writes for the same file,
    byte for byte, without its newline. Takes what status() takes; raises OSError (with the
    system's errno) when the source cannot be opened or read."""
    return _json("protection", source, log)[0]


def protection(source: Source, *, log: Optional[LogFunction] = None) -> Dict[str, Any]:
    """The protection report of the file: the dict of `tarvix protection --json`.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file cannot be opened.
    """
    return _object(protection_json(source, log=log))


def protection_text(source: Source, *, log: Optional[LogFunction] = None) -> str:
    """The protection report as `tarvix protection` prints it for the same file, byte for byte:
    the file's line, then a line for each protected entry, key system box and fragment summary,
    and the notes, each line ending with a newline. Raises OSError as protection_json() does."""
    return _rendered("protection", "text", source, log)[0]


def inspect_json(source: Source, *, log: Optional[LogFunction] = None) -> str:
    """The parse model as the line of `tarvix inspect --json` writes for the same file, byte for
    byte, without its newline; its "log" holds the call's diagnostics (which also go to `log`)."""
    return _json("inspect", source, log)[0]


def inspect_text(source: Source, *, log: Optional[LogFunction] = None) -> str:
    """The parse model as `tarvix inspect` prints it for the same file, byte for byte (long lists
    cut to their first entries, the call's diagnostics at the end). Raises OSError as
    inspect_json() does."""
    return _rendered("inspect", "text", source, log)[0]


def inspect(source: Source, *, log: Optional[LogFunction] = None) -> Dict[str, Any]:
    """The parse model of the file: the dict of `tarvix inspect --json`.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file cannot be opened.
    """
    return _object(inspect_json(source, log=log))


def _object(text: str) -> Dict[str, Any]:
    try:
        value = json.loads(text)
    except ValueError as error:
        raise TarvixError("the library wrote what is not JSON: %s" % error) from None
    if not isinstance(value, dict):
        raise TarvixError("the library wrote JSON that is not an object")
    return value


from ._scan import scan  # noqa: E402  (it builds on the names above)
