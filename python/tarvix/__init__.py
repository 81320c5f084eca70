"""Tells whether an MP4 / QuickTime file carries DRM-protected audio or video.

    import tarvix
    tarvix.judge("movie.m4v")        # True when a video or sound track is protected ("drms")
    tarvix.inspect("movie.m4v")      # the parse model, as `tarvix inspect --json` gives it
    tarvix.protection("movie.m4v")   # the protection report, as `tarvix protection --json` gives it

judge() calls the shared library's JudgeMP4HaveDRM. It finds the library
  1. at the path in the environment variable TARVIX_LIBRARY,
  2. beside this module (libtarvix.so.0, libtarvix.so, Tarvix.dll, libtarvix.dylib),
  3. where it was installed, through the system's loader (libtarvix.so.0).
inspect() and protection() run the command-line tool, found at TARVIX_TOOL, beside the
library (../bin/tarvix of its lib folder), or on PATH.
"""
import ctypes
import ctypes.util
import errno
import json
import os
import shutil
import subprocess
import sys
import threading

__all__ = ["judge", "inspect", "protection", "library_path", "tool_path", "TarvixError"]
__version__ = "0.1.0"

_LIBRARY_NAMES = {
    "win32": ["Tarvix.dll"],
    "darwin": ["libtarvix.0.dylib", "libtarvix.dylib"],
}.get(sys.platform, ["libtarvix.so.0", "libtarvix.so"])

_lock = threading.Lock()
_judge = None
_library_path = None


class TarvixError(RuntimeError):
    """The tool failed in a way that is not about opening the file (a usage or output error)."""


def _here():
    return os.path.dirname(os.path.abspath(__file__))


def _load():
    """Loads the library once; returns the JudgeMP4HaveDRM function."""
    global _judge, _library_path
    with _lock:
        if _judge is not None:
            return _judge
        candidates = []
        explicit = os.environ.get("TARVIX_LIBRARY")
        if explicit:
            candidates.append(explicit)
        else:
            candidates += [os.path.join(_here(), name) for name in _LIBRARY_NAMES if os.path.exists(os.path.join(_here(), name))]
            candidates += _LIBRARY_NAMES
            found = ctypes.util.find_library("tarvix")
            if found:
                candidates.append(found)
        errors = []
        for candidate in candidates:
            try:
                if sys.platform == "win32":
                    library = ctypes.WinDLL(candidate)  # __stdcall
                else:
                    library = ctypes.CDLL(candidate)
            except OSError as error:
                errors.append("%s: %s" % (candidate, error))
                continue
            function = library.JudgeMP4HaveDRM
            function.argtypes = [ctypes.c_char_p]
            function.restype = ctypes.c_int32
            _judge = function
            _library_path = candidate
            return _judge
        raise OSError(
            "cannot load the tarvix library; set TARVIX_LIBRARY to its path (tried: %s)" % "; ".join(errors or candidates)
        )


def library_path():
    """The library judge() uses, loading it when that has not happened yet."""
    _load()
    return _library_path


def _utf16(path):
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


def judge(path):
    """True when some video or sound track of the file has the protected format 'drms'.

    False otherwise, as the library answers: also for a file that cannot be opened or does not
    parse. Raises ValueError for a path that cannot be written in UTF-16 (bytes that are not UTF-8).
    """
    data = _utf16(path)
    return _load()(data) == 1


def tool_path():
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
    raise OSError(errno.ENOENT, "cannot find the tarvix tool; set TARVIX_TOOL to its path", name)


# The tool's texts for open errors, as errno values, so that OSError picks its subclass.
_OPEN_ERRORS = {
    os.strerror(errno.ENOENT): errno.ENOENT,
    os.strerror(errno.EISDIR): errno.EISDIR,
    os.strerror(errno.EACCES): errno.EACCES,
    os.strerror(errno.ENOTDIR): errno.ENOTDIR,
}


def _run_tool(arguments, path):
    path = os.fspath(path)
    # The tool opens names by their bytes, so any name the system has works here.
    native = os.fsencode(path)
    result = subprocess.run([tool_path()] + arguments + ["--", native], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    message = result.stderr.decode("utf-8", "replace").strip()
    if result.returncode == 1 and message.startswith("tarvix: "):
        reason = message.rsplit(": ", 1)[-1]
        if reason != message and not message.startswith("tarvix: write error"):
            code = _OPEN_ERRORS.get(reason)
            if code is not None:
                raise OSError(code, os.strerror(code), path)
            raise OSError(errno.EINVAL, reason, path)
    if result.returncode != 0:
        raise TarvixError("%s exited with status %d: %s" % (tool_path(), result.returncode, message))
    return result.stdout.decode("utf-8")


def inspect(path):
    """The parse model of the file: the dict of `tarvix inspect --json`.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file cannot be opened.
    """
    return json.loads(_run_tool(["inspect", "--json"], path))


def protection(path):
    """The protection report of the file: the dict of `tarvix protection --json`.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) when the file cannot be opened.
    """
    lines = _run_tool(["protection", "--json"], path).splitlines()
    return json.loads(lines[0])
