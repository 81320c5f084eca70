"""tarvix.scan: every movie file under a list of paths, judged by the library's scan engine on
threads of its own, the results given in the order `tarvix scan` writes them."""
import ctypes
import os
import struct
import sys
from typing import Any, Iterable, Iterator, List, Optional, Union

from . import _capi
from . import LogFunction, PathType, Result, TarvixError, _library, _library_error, _logger, _text

_MAX_JOBS = 1024
# The item's path, its length and last_ready, then the fixed part of its result (status ..
# report_incomplete, then size), read in one unpack.
_ITEM = struct.Struct("@PNi%dx8iq" % (_capi.ScanItem.result.offset - _capi.ScanItem.last_ready.offset - 4))
assert _ITEM.size == _capi.ScanItem.result.offset + _capi.Result.schemes.offset
_new_result = tuple.__new__


def _native(path: Any) -> bytes:
    """A named path as the system's bytes."""
    if not isinstance(path, (str, bytes)) and not hasattr(path, "__fspath__"):
        raise TypeError("a scan takes paths (str, bytes, os.PathLike), not %s" % type(path).__name__)
    native = os.fsencode(path)
    if b"\0" in native:
        raise ValueError("path %r holds a NUL character" % (path,))
    return native


def _list_descriptor(files_from: Any) -> int:
    """The descriptor of a list of paths: an int, or an object with fileno()."""
    if isinstance(files_from, int) and not isinstance(files_from, bool):
        return files_from
    fileno = getattr(files_from, "fileno", None)
    if fileno is None:
        raise TypeError("files_from takes a file descriptor or an object with fileno(), not %s"
                        % type(files_from).__name__)
    return int(fileno())


class _Scan:
    """One open scan of the library, with what its callbacks need."""

    def __init__(self, natives: List[bytes], jobs: int, follow: bool, all_files: bool, list_fd: Optional[int],
                 null: bool, log: Optional[LogFunction]) -> None:
        library = _library()
        if library.scan is None:
            raise TarvixError("the library %s has no tarvix_scan_next (it is older than the module)" % library.path)
        self.functions = library.scan
        self.log = log
        self.failure: Optional[BaseException] = None
        self.options = _capi.ScanOptions()
        self.functions.options_init(ctypes.addressof(self.options))
        self.options.jobs = jobs
        self.options.follow_links = 1 if follow else 0
        self.options.all_files = 1 if all_files else 0
        if list_fd is not None:
            self.options.has_list = 1
            self.options.list = list_fd
            self.options.list_delimiter = b"\0" if null else b"\n"
        # The callbacks live as long as the scan: the library calls them from its threads.
        self.on_log = _capi.LOG_FUNCTION(self._diagnostic)
        self.on_notice = _capi.LOG_FUNCTION(self._notice)
        if log is not None:
            self.options.log = self.on_log
        self.options.notice = self.on_notice
        self.paths = (ctypes.c_char_p * max(1, len(natives)))(*natives)
        self.item = _capi.ScanItem()
        self.item_address = ctypes.addressof(self.item)
        self.handle = ctypes.c_void_p()
        code = self.functions.open(self.paths, len(natives), ctypes.addressof(self.options),
                                   ctypes.addressof(self.handle))
        if code:
            raise _library_error(code)

    def _diagnostic(self, user: Any, message: bytes, name: bytes) -> None:
        self._forward(message, name, False)

    def _notice(self, user: Any, message: bytes, name: bytes) -> None:
        self._forward(message, name, True)

    def _forward(self, message: bytes, name: bytes, notice: bool) -> None:
        try:
            text = message.decode("utf-8", "replace")
            source = os.fsdecode(name or b"")
            if self.log is not None:
                self.log(text, source)
            elif notice:
                _logger.warning("%s", text)
        except BaseException as error:  # nothing may unwind through the library; raised by the scan
            if self.failure is None:
                self.failure = error
            self.functions.cancel(self.handle)

    def results(self, as_bytes: bool) -> Iterator[Result]:
        library = _capi.loaded or _library()
        statuses = library.statuses
        next_item = self.functions.next
        handle = self.handle
        item = self.item
        item_address = self.item_address
        result = item.result
        unpack = _ITEM.unpack_from
        string_at = ctypes.string_at
        encoding, errors = sys.getfilesystemencoding(), sys.getfilesystemencodeerrors()
        new = _new_result
        end = _capi.END
        while True:
            code = next_item(handle, item_address)
            if self.failure is not None:
                failure, self.failure = self.failure, None
                raise failure
            if code:
                if code == end:
                    return
                raise _library_error(code)
            (path, path_length, _, status_value, verdict, parsed, reason, error, scheme_count, more, incomplete,
             size) = unpack(item)
            schemes = tuple(_text(result.schemes[i].value) for i in range(min(scheme_count, _capi.MAX_SCHEMES))) \
                if scheme_count else ()
            raw = string_at(path, path_length)
            yield new(Result, (
                raw if as_bytes else raw.decode(encoding, errors), statuses[status_value] if 0 <= status_value < 4 else str(status_value),
                schemes, verdict, parsed != 0, reason, _text(result.error_text) if status_value == 3 else None, error,
                None, size, more != 0, incomplete != 0))

    def close(self) -> None:
        if self.handle:
            self.functions.close(self.handle)
            self.handle = ctypes.c_void_p()

    def __del__(self) -> None:  # a generator never started runs no finally
        self.close()


def scan(paths: Union[PathType, Iterable[PathType]], jobs: Optional[int] = None, *, follow: bool = False,
         all_files: bool = False, files_from: Any = None, null: bool = False,
         log: Optional[LogFunction] = None) -> Iterator[Result]:
    """Judges every movie file under `paths` on `jobs` threads (None: the machine's hardware
    threads) and yields a Result for each, in the order of `tarvix scan`: the paths in order, a
    directory walked with the names of each directory sorted by their bytes, a path that is not a
    directory judged whatever its name, then the paths listed in `files_from`.

    `paths`: one path or an iterable of them (str, bytes, os.PathLike); the results' paths are bytes
    when every path named is bytes, else str (names that are not text keep their bytes as
    os.fsdecode does). `follow`: follow symbolic links in directories. `all_files`: judge every
    regular file, not only the movie extensions. `files_from`: a file descriptor or an object with
    fileno() whose lines (NUL-ended with `null`) are judged too, filtered by name, never walked.
    `log`: gets the parses' diagnostics and the walk's notices as (message, path); without it the
    diagnostics are dropped and the notices go to the logger "tarvix" as warnings.

    A file or directory that cannot be read is a result ("unreadable", with its errno). Each
    Result's `size` is the file's bytes (the `bytes` of the scan's JSON line); a scan keeps no
    failure path (`failure` is None). The library waits for results with the GIL released;
    closing the generator (or leaving it unfinished) cancels the scan. Raises TypeError or
    ValueError for what is no path or no count of jobs, TarvixError when the library fails.
    """
    if isinstance(paths, (str, bytes)) or hasattr(paths, "__fspath__"):
        named: List[Any] = [paths]
    else:
        named = list(paths)
    natives = [_native(p) for p in named]
    as_bytes = bool(named) and all(isinstance(os.fspath(p), bytes) for p in named)
    if jobs is None:
        count = 0
    elif isinstance(jobs, bool) or not isinstance(jobs, int):
        raise TypeError("jobs takes an int, not %s" % type(jobs).__name__)
    elif not 1 <= jobs <= _MAX_JOBS:
        raise ValueError("jobs takes a number from 1 to %d, not %d" % (_MAX_JOBS, jobs))
    else:
        count = jobs
    list_fd = None if files_from is None else _list_descriptor(files_from)
    if not natives and list_fd is None:
        raise ValueError("a scan needs a path or files_from")
    return _results(_Scan(natives, count, follow, all_files, list_fd, null, log), as_bytes)


def _results(opened: _Scan, as_bytes: bool) -> Iterator[Result]:
    try:
        yield from opened.results(as_bytes)
    finally:
        opened.close()
