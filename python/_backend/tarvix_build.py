"""The build backend of the tarvix module, with the standard library alone.

pip calls build_wheel (and build_sdist for a source archive). The module is Python over ctypes; the
library it calls travels in the wheel, beside the module, chosen by the setting "library"
(`pip install --config-settings library=VALUE ./python`, or the environment variable
TARVIX_PYTHON_LIBRARY when no setting is given):
  build (the default)  builds the library from the source tree around this folder (or the one in the
                       source archive) with CMake, in a scratch folder, and puts it in the wheel;
  system               puts no library in the wheel: the module uses the installed one, through the
                       system's loader (libtarvix.so.0) or TARVIX_LIBRARY;
  PATH                 puts the library at PATH in the wheel, as it is.
A wheel with a library is tagged for this platform; one without is py3-none-any.
"""
import base64
import hashlib
import io
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "tarvix"
VERSION = "0.2.0"
SUMMARY = "Tells whether an MP4 / QuickTime file carries DRM-protected audio or video"
REQUIRES_PYTHON = ">=3.7"
LICENSE = "MIT"

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)
# The library's file name the module looks for beside itself, per platform.
_LIBRARY_FILE = {"win32": "libtarvix-0.dll", "darwin": "libtarvix.0.dylib"}.get(sys.platform, "libtarvix.so.0")
# In a source archive the C and C++ sources sit in this folder; in a checkout, the folder above.
_NATIVE = "native"
# What of the source tree the library's build reads (the samples' generator is configured too, and
# takes the tests' box builder).
_NATIVE_PARTS = ["CMakeLists.txt", "README.md", "LICENSE", "cmake", "include", "src", "samples", "tests/support"]


def _metadata():
    return (
        "Metadata-Version: 2.1\n"
        "Name: %s\n"
        "Version: %s\n"
        "Summary: %s\n"
        "License: %s\n"
        "Classifier: License :: OSI Approved :: MIT License\n"
        "Requires-Python: %s\n" % (NAME, VERSION, SUMMARY, LICENSE, REQUIRES_PYTHON)
    ).encode("utf-8")


def _tree_files(top, keep):
    """(path relative to _ROOT with "/", path on disk) of the files under `top` that `keep` takes, sorted."""
    files = []
    if os.path.isfile(top):
        return [(os.path.relpath(top, _ROOT).replace(os.sep, "/"), top)]
    for folder, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(names):
            full = os.path.join(folder, name)
            if keep(name):
                files.append((os.path.relpath(full, _ROOT).replace(os.sep, "/"), full))
    return files


def _package_files():
    """(path in the archive, path on disk) of every file of the package (Python files, py.typed), sorted."""
    return _tree_files(os.path.join(_ROOT, NAME), lambda name: name.endswith(".py") or name == "py.typed")


def _source_tree():
    """The folder with the library's CMakeLists.txt: the checkout around python/, or native/ of a
    source archive; None when there is neither."""
    for folder in (os.path.dirname(_ROOT), os.path.join(_ROOT, _NATIVE)):
        try:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                if "project(Tarvix" in f.read():
                    return folder
        except OSError:
            pass
    return None


def _license_text():
    """The licence's text, from the source tree (the checkout, or native/ of a source archive)."""
    source = _source_tree()
    if source is None:
        raise FileNotFoundError("LICENSE: no source tree around the package")
    with open(os.path.join(source, "LICENSE"), "rb") as f:
        return f.read()


def _library_setting(config_settings):
    value = (config_settings or {}).get("library") or os.environ.get("TARVIX_PYTHON_LIBRARY") or "build"
    if isinstance(value, list):  # given more than once: the last one counts
        value = value[-1]
    return value


def _build_library(scratch):
    """Builds the shared library with CMake into `scratch`; returns the path of the built file."""
    source = _source_tree()
    if source is None:
        raise RuntimeError("tarvix: no source tree to build the library from (neither %s nor %s has the "
                           "project's CMakeLists.txt); install with --config-settings library=system to use "
                           "the installed library" % (os.path.dirname(_ROOT), os.path.join(_ROOT, _NATIVE)))
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("tarvix: building the library needs cmake (and a C++17 compiler and zlib); install "
                           "with --config-settings library=system to use the installed library instead")
    build = os.path.join(scratch, "build")
    configure = [cmake, "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTARVIX_BUILD_TESTS=OFF",
                 "-DTARVIX_BUILD_BENCH=OFF", "-DTARVIX_BUILD_TOOL=OFF", "-DTARVIX_INSTALL=OFF"]
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 4))
    for command in (configure, [cmake, "--build", build, "--target", "tarvix", "--parallel", jobs]):
        # pip shows this output when the build fails (and with -v); it goes to standard error, so
        # that the backend's own standard output stays free.
        result = subprocess.run(command, stdout=sys.stderr, stderr=sys.stderr)
        if result.returncode != 0:
            raise RuntimeError("tarvix: building the library failed: %s exited with %d"
                               % (" ".join(command), result.returncode))
    for folder in ("lib", "bin"):
        built = os.path.join(build, folder, _LIBRARY_FILE)
        if os.path.exists(built):
            return os.path.realpath(built)
    raise RuntimeError("tarvix: the build made no %s under %s" % (_LIBRARY_FILE, build))


def _library_entry(config_settings, scratch):
    """(name in the wheel, bytes) of the library that travels with the module, or None."""
    setting = _library_setting(config_settings)
    if setting == "system":
        return None
    path = _build_library(scratch) if setting == "build" else setting
    if not os.path.isfile(path):
        raise RuntimeError("tarvix: the library %r given as the setting 'library' is not a file" % path)
    with open(path, "rb") as f:
        return NAME + "/" + _LIBRARY_FILE, f.read()


def _platform_tag():
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="tarvix-build-") as scratch:
        library = _library_entry(config_settings, scratch)
    tag = "py3-none-" + (_platform_tag() if library else "any")
    filename = "%s-%s-%s.whl" % (NAME, VERSION, tag)
    entries = []
    for name, full in _package_files():
        with open(full, "rb") as f:
            entries.append((name, f.read()))
    if library:
        entries.append(library)
    entries.append((_DIST_INFO + "/METADATA", _metadata()))
    entries.append((_DIST_INFO + "/LICENSE", _license_text()))
    wheel = "Wheel-Version: 1.0\nGenerator: tarvix_build\nRoot-Is-Purelib: %s\nTag: %s\n" % (
        "false" if library else "true", tag)
    entries.append((_DIST_INFO + "/WHEEL", wheel.encode("ascii")))
    record = "".join(_record_line(name, data) for name, data in entries) + _DIST_INFO + "/RECORD,,\n"
    entries.append((_DIST_INFO + "/RECORD", record.encode("utf-8")))
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if library and name == library[0] else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return filename


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    filename = base + ".tar.gz"
    files = [("pyproject.toml", os.path.join(_ROOT, "pyproject.toml")),
             ("_backend/tarvix_build.py", os.path.abspath(__file__))] + _package_files()
    # The library's sources, so that a wheel can be built from the archive alone.
    source = _source_tree()
    if source is not None:
        for part in _NATIVE_PARTS:
            top = os.path.join(source, *part.split("/"))
            if os.path.exists(top):
                for _, full in _tree_files(top, lambda name: True):
                    files.append((_NATIVE + "/" + os.path.relpath(full, source).replace(os.sep, "/"), full))
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name, full in files:
            archive.add(full, arcname=base + "/" + name, recursive=False)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata()
        info.size = len(data)
        info.mode = 0o644
        archive.addfile(info, io.BytesIO(data))
    return filename
