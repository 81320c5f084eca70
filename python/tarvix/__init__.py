"""Tells whether an MP4 / QuickTime file carries DRM-protected audio or video.

    import tarvix
    tarvix.judge("movie.m4v")        # True when a video or sound track is protected ("drms")
    tarvix.inspect("movie.m4v")      # the parse model, as `tarvix inspect --json` gives it
    tarvix.protection("movie.m4v")   # the protection report, as `tarvix protection --json` gives it

judge() calls the shared library's JudgeMP4HaveDRM; where the library is looked for is told in
tarvix._loader (TARVIX_LIBRARY, beside this module, the system's loader). inspect() and protection()
run the command-line tool, found at TARVIX_TOOL, beside the library (../bin/tarvix of its lib
folder), or on PATH.

Errors: OSError (FileNotFoundError, PermissionError, ...) with the system's errno is about the file
the caller named; TarvixError about the library or the tool itself.
"""
import ctypes
import errno
import json
import os
import shutil
import subprocess
import sys
import threading
from typing import Any, Dict, List, Union

from . import _loader

PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__all__ = ["judge", "inspect", "protection", "library_path", "tool_path", "TarvixError"]
__version__ = "0.2.0"

_lock = threading.Lock()
_judge = None
_library_path = None


class TarvixError(RuntimeError):
    """A failure of the library or the tool itself, never of the file the caller named: the library
    cannot be found or loaded, the tool fails or writes what cannot be read. A file that cannot be
    opened raises OSError (FileNotFoundError, PermissionError, ...) with the system's errno instead."""


def _load():
    """Loads the library once; returns the JudgeMP4HaveDRM function."""
    global _judge, _library_path
    with _lock:
        if _judge is not None:
            return _judge
        try:
            library, _library_path = _loader.load_here("JudgeMP4HaveDRM")
        except LookupError as error:
            raise TarvixError(str(error)) from None
        function = library.JudgeMP4HaveDRM
        function.argtypes = [ctypes.c_char_p]
        function.restype = ctypes.c_int32
        _judge = function
        return _judge


def library_path() -> str:
    """The library judge() uses, loading it when that has not happened yet."""
    _load()
    return _library_path


def _utf16(path: PathType) -> bytes:
    """The zero-terminated UTF-16 form of a path the export takes, from str, bytes or PathLike."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        try:
            path = path.decode("utf-8")
        except UnicodeDecodeError as error:
            raise ValueError(
                "path %r is not valid UTF-8, so it cannot be given to the library as UTF-16 (byte %d); "
                "inspect() and protection() open such names by their bytes" % (path, error.start)
            ) from None
    if "\0" in path:
        raise ValueError("path %r holds a NUL character" % path)
    try:
        # Characters beyond the BMP become surrogate pairs.
        data = path.encode("utf-16-le")
    except UnicodeEncodeError as error:
        # Lone surrogates: what os.fsdecode makes of bytes that are not UTF-8.
        raise ValueError(
            "path %r holds an unpaired surrogate at %d (a file name that is not UTF-8?); it cannot be "
            "given to the library as UTF-16" % (path, error.start)
        ) from None
    return data + b"\0\0"


def judge(path: PathType) -> bool:
    """True when some video or sound track of the file has the protected format 'drms'.

    False otherwise, as the library answers: also for a file that cannot be opened or does not
    parse. Raises ValueError for a path that cannot be written in UTF-16 (bytes that are not UTF-8).
    """
    data = _utf16(path)
    return _load()(data) == 1


def tool_path() -> str:
    """The command-line tool inspect() and protection() run."""
    explicit = os.environ.get("TARVIX_TOOL")
    if explicit:
        return explicit
    name = "tarvix.exe" if sys.platform == "win32" else "tarvix"
    try:
        library_dir = os.path.dirname(os.path.abspath(library_path()))
        beside = os.path.join(os.path.dirname(library_dir), "bin", name)
        if os.path.isfile(beside):
            return beside
    except OSError:
        pass
    found = shutil.which(name)
    if found:
        return found
    raise TarvixError("cannot find the tarvix tool %r; set TARVIX_TOOL to its path" % name)


# The system's texts of every errno value (the tool writes strerror's), so that an open error
# becomes the OSError subclass of its errno; what is not the system's text (the tool's own "not a
# regular file") is EINVAL.
_OPEN_ERRORS = {os.strerror(code): code for code in sorted(errno.errorcode, reverse=True)}


def _run_tool(arguments: List[str], path: PathType) -> str:
    path = os.fspath(path)
    # The tool opens names by their bytes, so any name the system has works here.
    native = os.fsencode(path)
    tool = tool_path()
    try:
        result = subprocess.run([tool] + arguments + ["--", native], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as error:  # the tool's own file, not the caller's
        raise TarvixError("cannot run the tarvix tool %r: %s" % (tool, error)) from None
    message = result.stderr.decode("utf-8", "replace").strip()
    if result.returncode == 1 and message.startswith("tarvix: "):
        reason = message.rsplit(": ", 1)[-1]
        if reason != message and not message.startswith("tarvix: write error"):
            code = _OPEN_ERRORS.get(reason)
            if code is not None:
                raise OSError(code, os.strerror(code), path)
            raise OSError(errno.EINVAL, reason, path)
    if result.returncode != 0:
        raise TarvixError("%s exited with status %d: %s" % (tool, result.returncode, message))
    try:
        return result.stdout.decode("utf-8")
    except UnicodeDecodeError as error:
        raise TarvixError("the tarvix tool wrote what is not UTF-8: %s" % error) from None


def inspect(path: PathType) -> Dict[str, Any]:
    """The parse model of the file: the dict of `tarvix inspect --json`.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file cannot be opened.
    """
    return json.loads(_run_tool(["inspect", "--json"], path))


def protection(path: PathType) -> Dict[str, Any]:
    """The protection report of the file: the dict of `tarvix protection --json`.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file cannot be opened.
    """
    lines = _run_tool(["protection", "--json"], path).splitlines()
    return json.loads(lines[0])
