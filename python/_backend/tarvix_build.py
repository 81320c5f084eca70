"""A build backend for the pure-Python tarvix module, with the standard library alone.

pip calls build_wheel (and build_sdist for a source archive); the wheel holds the package's
Python files and the metadata below, in the layout of a py3-none-any wheel.
"""
import base64
import hashlib
import io
import os
import tarfile
import zipfile

NAME = "tarvix"
VERSION = "0.1.0"
SUMMARY = "Tells whether an MP4 / QuickTime file carries DRM-protected audio or video"
REQUIRES_PYTHON = ">=3.7"

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)


def _metadata():
    return (
        "Metadata-Version: 2.1\n"
        "Name: %s\n"
        "Version: %s\n"
        "Summary: %s\n"
        "Requires-Python: %s\n" % (NAME, VERSION, SUMMARY, REQUIRES_PYTHON)
    ).encode("utf-8")


def _package_files():
    """(path in the archive, path on disk) of every Python file of the package, sorted."""
    files = []
    package = os.path.join(_ROOT, NAME)
    for folder, dirs, names in os.walk(package):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(names):
            if name.endswith(".py"):
                full = os.path.join(folder, name)
                files.append((os.path.relpath(full, _ROOT).replace(os.sep, "/"), full))
    return files


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    filename = "%s-%s-py3-none-any.whl" % (NAME, VERSION)
    entries = [(name, open(full, "rb").read()) for name, full in _package_files()]
    entries.append((_DIST_INFO + "/METADATA", _metadata()))
    wheel = "Wheel-Version: 1.0\nGenerator: tarvix_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    entries.append((_DIST_INFO + "/WHEEL", wheel.encode("ascii")))
    record = "".join(_record_line(name, data) for name, data in entries) + _DIST_INFO + "/RECORD,,\n"
    entries.append((_DIST_INFO + "/RECORD", record.encode("utf-8")))
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return filename


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    filename = base + ".tar.gz"
    files = [("pyproject.toml", os.path.join(_ROOT, "pyproject.toml")),
             ("_backend/tarvix_build.py", os.path.abspath(__file__))] + _package_files()
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name, full in files:
            archive.add(full, arcname=base + "/" + name, recursive=False)
        info = tarfile.TarInfo(base + "/PKG-INFO")
        data = _metadata()
        info.size = len(data)
        info.mode = 0o644
        archive.addfile(info, io.BytesIO(data))
    return filename
