"""The C API of tarvix.h, as ctypes declarations, and the one loaded library.

Every function is called through ctypes.CDLL, which releases the GIL for the length of the call, so
calls from many Python threads run in the library at once.
"""
import ctypes
import sys
import threading
from typing import Any, Callable, Dict, Optional, Tuple

from . import _loader

# tarvix_error
OK = 0
ERROR_ARGUMENT = 1
ERROR_MEMORY = 2
ERROR_TOO_SMALL = 3
ERROR_INTERNAL = 4
END = 5
ERROR_THREAD = 6

# tarvix_source_kind
SOURCE_PATH = 1
SOURCE_PATH16 = 2
SOURCE_FILE = 3
SOURCE_MEMORY = 4
SOURCE_READER = 5

# tarvix_line_form
LINE_TEXT = 0
LINE_JUDGE_JSON = 1
LINE_SCAN_JSON = 2

MAX_SCHEMES = 8
SCHEME_SIZE = 12
ERROR_TEXT_SIZE = 128
FAILURE_SIZE = 768

# A Windows HANDLE, a file descriptor elsewhere.
FILE = ctypes.c_void_p if sys.platform == "win32" else ctypes.c_int

READ_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint64)
SIZE_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)
LOG_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p)


class Reader(ctypes.Structure):
    _fields_ = [("read", READ_FUNCTION), ("size", SIZE_FUNCTION), ("user", ctypes.c_void_p)]


class Source(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("path", ctypes.c_char_p),
        ("path16", ctypes.c_void_p),
        ("file", FILE),
        ("data", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
        ("reader", Reader),
        ("name", ctypes.c_char_p),
    ]


class Options(ctypes.Structure):
    _fields_ = [("log", LOG_FUNCTION), ("log_user", ctypes.c_void_p)]


class Result(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int),
        ("verdict", ctypes.c_int32),
        ("parsed", ctypes.c_int32),
        ("reason", ctypes.c_int32),
        ("error", ctypes.c_int32),
        ("scheme_count", ctypes.c_int32),
        ("more_schemes", ctypes.c_int32),
        ("report_incomplete", ctypes.c_int32),
        ("size", ctypes.c_int64),
        ("schemes", (ctypes.c_char * SCHEME_SIZE) * MAX_SCHEMES),
        ("error_text", ctypes.c_char * ERROR_TEXT_SIZE),
        ("failure", ctypes.c_char * FAILURE_SIZE),
    ]


class ScanOptions(ctypes.Structure):
    _fields_ = [
        ("jobs", ctypes.c_uint32),
        ("follow_links", ctypes.c_int32),
        ("all_files", ctypes.c_int32),
        ("has_list", ctypes.c_int32),
        ("list", FILE),
        ("list_delimiter", ctypes.c_char),
        ("log", LOG_FUNCTION),
        ("log_user", ctypes.c_void_p),
        ("notice", LOG_FUNCTION),
        ("notice_user", ctypes.c_void_p),
    ]


class ScanItem(ctypes.Structure):
    _fields_ = [
        ("path", ctypes.c_void_p),
        ("path_length", ctypes.c_size_t),
        ("last_ready", ctypes.c_int32),
        ("result", Result),
    ]


class ScanFunctions:
    """The scan functions of a library that has them (tarvix_scan_*)."""

    def __init__(self, handle: Any) -> None:
        self.options_init = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(("tarvix_scan_options_init", handle))
        self.open = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                                     ctypes.c_void_p)(("tarvix_scan_open", handle))
        # Waits for the next result with the GIL released, as every call through ctypes.
        self.next = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(("tarvix_scan_next", handle))
        self.cancel = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(("tarvix_scan_cancel", handle))
        self.close = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(("tarvix_scan_close", handle))


class Library:
    """The loaded library with the prototypes of its functions."""

    def __init__(self, handle: Any, path: str) -> None:
        self.handle = handle
        self.path = path
        self.judge = handle.tarvix_judge
        self.judge.argtypes = [ctypes.POINTER(Source), ctypes.POINTER(Options), ctypes.POINTER(Result)]
        self.judge.restype = ctypes.c_int
        # The same function with its pointers given as addresses: ctypes checks an address faster
        # than a pointer's type, and the module calls it with addresses of its own structures.
        self.judge_at = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)(
            ("tarvix_judge", handle))
        # The JSON lines, into a block the library allocates (tarvix_free releases it); absent from
        # a library older than them.
        self.json_functions: Dict[str, Callable[..., int]] = {}
        for kind in ("protection", "inspect"):
            if hasattr(handle, "tarvix_%s_json_alloc" % kind):
                self.json_functions[kind] = ctypes.CFUNCTYPE(ctypes.c_int, *[ctypes.c_void_p] * 5)(
                    ("tarvix_%s_json_alloc" % kind, handle))
        # The text forms of the same two, and a judged file's line in the tool's forms (its text,
        # judge --json and scan --json lines), and names escaped for a line; absent from a library
        # older than them.
        self.text_functions: Dict[str, Callable[..., int]] = {}
        for kind in ("protection", "inspect"):
            if hasattr(handle, "tarvix_%s_text_alloc" % kind):
                self.text_functions[kind] = ctypes.CFUNCTYPE(ctypes.c_int, *[ctypes.c_void_p] * 5)(
                    ("tarvix_%s_text_alloc" % kind, handle))
        self.result_line: Optional[Callable[..., int]] = None
        self.escape_line: Optional[Callable[..., int]] = None
        if hasattr(handle, "tarvix_result_line_alloc") and hasattr(handle, "tarvix_escape_line"):
            self.result_line = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                                ctypes.c_void_p, ctypes.c_void_p)(("tarvix_result_line_alloc", handle))
            self.escape_line = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                                ctypes.c_size_t, ctypes.c_void_p)(("tarvix_escape_line", handle))
        # The scan; absent from a library older than it.
        self.scan: Optional[ScanFunctions] = ScanFunctions(handle) if hasattr(handle, "tarvix_scan_next") else None
        self.free = handle.tarvix_free if hasattr(handle, "tarvix_free") else (lambda block: None)
        if hasattr(handle, "tarvix_free"):
            self.free.argtypes = [ctypes.c_void_p]
            self.free.restype = None
        handle.tarvix_version.restype = ctypes.c_char_p
        handle.tarvix_version.argtypes = []
        self.version: str = handle.tarvix_version().decode("utf-8")
        self.status_text = handle.tarvix_status_text
        self.status_text.argtypes = [ctypes.c_int]
        self.status_text.restype = ctypes.c_char_p
        self.error_text = handle.tarvix_error_text
        self.error_text.argtypes = [ctypes.c_int]
        self.error_text.restype = ctypes.c_char_p
        # The status words by value, read once from the library: the one vocabulary.
        self.statuses: Tuple[str, ...] = tuple(self.status_text(value).decode("ascii") for value in range(4))


_lock = threading.Lock()
_library: Optional[Library] = None
loaded: Optional[Library] = None  # the library once it is loaded, for the calls' short way


class LoadError(Exception):
    """The library cannot be found or loaded; the module turns it into TarvixError."""


def library() -> Library:
    """The library, loaded at the first call; raises LoadError when it cannot be."""
    global _library, loaded
    if _library is not None:
        return _library
    with _lock:
        if _library is None:
            try:
                handle, path = _loader.load_here("tarvix_judge")
                _library = loaded = Library(handle, path)
            except (LookupError, AttributeError) as error:
                raise LoadError(str(error)) from None
        return _library
