"""Finding and loading the library that carries the C API.

The order, first match wins:
  1. the path in the environment variable TARVIX_LIBRARY (then nothing else is tried);
  2. a library beside this module (where `pip install ./python` puts the one it built);
  3. the system's loader, by the library's file name (an installed library);
  4. the system's own search for the name (ctypes.util.find_library; on Windows the folders of PATH,
     which the loader of Python 3.8 and later no longer searches).

On Windows the API lives in its own DLL, libtarvix-0.dll. The 32-bit Tarvix.dll beside it has one
export only, and Windows names ignore case, so nothing here asks for a name that "tarvix.dll" could
match. Every step is a plain function of the platform and of what it is given, so that the lookup of
every platform can be tested on any one.
"""
import ctypes
import ctypes.util
import ntpath
import os
import posixpath
import sys
from typing import Callable, List, Mapping, Optional, Sequence, Tuple



def library_names(platform: str) -> Tuple[str, ...]:
    """The file names of the API library on `platform` (a value of sys.platform), preferred first."""
    if platform == "win32" or platform == "cygwin":
        return ("libtarvix-0.dll",)
    if platform == "darwin":
        return ("libtarvix.0.dylib", "libtarvix.dylib")
    return ("libtarvix.so.0", "libtarvix.so")


def search_name(platform: str) -> str:
    """The name given to ctypes.util.find_library: on Windows the DLL's stem, since "tarvix" would
    find Tarvix.dll."""
    if platform == "win32" or platform == "cygwin":
        return "libtarvix-0"
    return "tarvix"


def candidates(platform: str, here: str, environ: Mapping[str, str], isfile: Callable[[str], bool],
               find_library: Callable[[str], Optional[str]]) -> List[str]:
    """What to try to load, in order, without loading anything."""
    explicit = environ.get("TARVIX_LIBRARY")
    if explicit:
        return [explicit]
    names = library_names(platform)
    join = ntpath.join if platform == "win32" else posixpath.join
    found: List[str] = [join(here, name) for name in names if isfile(join(here, name))]
    found += names
    searched = find_library(search_name(platform))
    if searched and searched not in found:
        found.append(searched)
    return found


def open_library(path: str) -> ctypes.CDLL:
    """Loads one library. Its functions use the C calling convention on every platform. (On Windows a
    bare name is searched in the program's folder, the system's and those of os.add_dll_directory; a
    full path also finds the DLL's own dependencies beside it.)"""
    return ctypes.CDLL(path)


def load(platform: str, here: str, environ: Mapping[str, str], isfile: Callable[[str], bool],
         find_library: Callable[[str], Optional[str]],
         opener: Callable[[str], object], required: str) -> Tuple[object, str]:
    """The first candidate that loads and exports the symbol `required`, with its path or name.

    Raises LookupError with every candidate and why it failed when none does."""
    tried: List[str] = []
    chosen: Sequence[str] = candidates(platform, here, environ, isfile, find_library)
    for candidate in chosen:
        try:
            library = opener(candidate)
        except OSError as error:
            tried.append("%s: %s" % (candidate, error))
            continue
        if not hasattr(library, required):
            tried.append("%s: has no %s (an older library?)" % (candidate, required))
            continue
        return library, candidate
    where = "TARVIX_LIBRARY" if environ.get("TARVIX_LIBRARY") else "set TARVIX_LIBRARY to its path"
    raise LookupError("cannot load the tarvix library (%s); tried: %s" % (where, "; ".join(tried)))


def load_here(required: str) -> Tuple[object, str]:
    """load() for this process: this platform, this module's folder, this environment."""
    return load(sys.platform, os.path.dirname(os.path.abspath(__file__)), os.environ, os.path.isfile,
                ctypes.util.find_library, open_library, required)
