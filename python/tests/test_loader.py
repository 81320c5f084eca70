"""Where the module looks for the library, on every platform, with the file system and the loader
played by fakes: Windows is tested here on Linux."""
import os
import posixpath
import unittest
from unittest import mock

from tarvix import _loader

SYMBOL = "tarvix_version"


class FakeLibrary:
    def __init__(self, symbols):
        for name in symbols:
            setattr(self, name, object())


class FakeSystem:
    """Files that exist, libraries the loader can open (by the name or path it is given), and what
    find_library answers; records every load that was tried."""

    def __init__(self, files=(), loadable=None, search=None):
        self.files = set(files)
        self.loadable = dict(loadable or {})
        self.search = dict(search or {})
        self.opened = []

    def isfile(self, path):
        return path in self.files

    def find_library(self, name):
        return self.search.get(name)

    def open(self, path):
        self.opened.append(path)
        if path not in self.loadable:
            raise OSError("cannot load %s" % path)
        return FakeLibrary(self.loadable[path])

    def load(self, platform, here, environ=None):
        return _loader.load(platform, here, environ or {}, self.isfile, self.find_library, self.open, SYMBOL)


WIN_HERE = r"C:\Python312\Lib\site-packages\tarvix"
WIN_BESIDE = WIN_HERE + r"\libtarvix-0.dll"


class WindowsLookupTest(unittest.TestCase):
    def test_the_api_dll_beside_the_module_comes_first(self):
        system = FakeSystem(files=[WIN_BESIDE], loadable={WIN_BESIDE: [SYMBOL], "libtarvix-0.dll": [SYMBOL]})
        library, where = system.load("win32", WIN_HERE)
        self.assertEqual(where, WIN_BESIDE)
        self.assertEqual(system.opened, [WIN_BESIDE])

    def test_then_the_loader_by_name_then_the_folders_of_path(self):
        on_path = r"C:\Tools\tarvix\bin\libtarvix-0.dll"
        cases = [
            ("the loader's search (program folder, System32, os.add_dll_directory)",
             {"libtarvix-0.dll": [SYMBOL], on_path: [SYMBOL]}, "libtarvix-0.dll", ["libtarvix-0.dll"]),
            ("PATH, through find_library, when the loader has none",
             {on_path: [SYMBOL]}, on_path, ["libtarvix-0.dll", on_path]),
        ]
        for what, loadable, expected, opened in cases:
            with self.subTest(what):
                system = FakeSystem(loadable=loadable, search={"libtarvix-0": on_path})
                library, where = system.load("win32", WIN_HERE)
                self.assertEqual(where, expected)
                self.assertEqual(system.opened, opened)

    def test_the_specified_tarvix_dll_is_never_taken_for_the_api(self):
        # Windows names ignore case: Tarvix.dll beside the module, in the loader's folders or on PATH
        # would answer to "tarvix.dll"; the lookup never asks for that name.
        tarvix_dll = WIN_HERE + r"\Tarvix.dll"
        system = FakeSystem(files=[tarvix_dll], loadable={tarvix_dll: ["JudgeMP4HaveDRM"], "Tarvix.dll": ["JudgeMP4HaveDRM"],
                                                          "tarvix.dll": ["JudgeMP4HaveDRM"]},
                            search={"tarvix": r"C:\Windows\Tarvix.dll"})
        with self.assertRaises(LookupError) as raised:
            system.load("win32", WIN_HERE)
        self.assertEqual(system.opened, ["libtarvix-0.dll"])
        self.assertNotIn("tarvix.dll", [name.lower() for name in system.opened])
        self.assertIn("libtarvix-0.dll", str(raised.exception))
        self.assertIn("TARVIX_LIBRARY", str(raised.exception))
        for name in _loader.library_names("win32"):
            self.assertNotEqual(name.lower(), "tarvix.dll")

    def test_a_dll_without_the_api_is_passed_over_and_named(self):
        system = FakeSystem(files=[WIN_BESIDE], loadable={WIN_BESIDE: ["JudgeMP4HaveDRM"], "libtarvix-0.dll": [SYMBOL]})
        library, where = system.load("win32", WIN_HERE)
        self.assertEqual(where, "libtarvix-0.dll")
        self.assertEqual(system.opened, [WIN_BESIDE, "libtarvix-0.dll"])


class PosixLookupTest(unittest.TestCase):
    HERE = "/usr/lib/python3/dist-packages/tarvix"

    def test_order_beside_then_loader_then_find_library(self):
        beside = self.HERE + "/libtarvix.so.0"
        cases = [
            ("linux, beside", "linux", [beside], {beside: [SYMBOL], "libtarvix.so.0": [SYMBOL]}, beside),
            ("linux, the loader", "linux", [], {"libtarvix.so.0": [SYMBOL]}, "libtarvix.so.0"),
            ("linux, the development link", "linux", [], {"libtarvix.so": [SYMBOL]}, "libtarvix.so"),
            ("freebsd is POSIX too", "freebsd14", [], {"libtarvix.so.0": [SYMBOL]}, "libtarvix.so.0"),
            ("macOS", "darwin", [], {"libtarvix.0.dylib": [SYMBOL]}, "libtarvix.0.dylib"),
        ]
        for what, platform, files, loadable, expected in cases:
            with self.subTest(what):
                library, where = FakeSystem(files=files, loadable=loadable).load(platform, self.HERE)
                self.assertEqual(where, expected)

    def test_an_older_library_with_the_export_alone_is_not_taken(self):
        system = FakeSystem(loadable={"libtarvix.so.0": ["JudgeMP4HaveDRM"]})
        with self.assertRaises(LookupError) as raised:
            system.load("linux", self.HERE)
        self.assertIn("has no %s" % SYMBOL, str(raised.exception))


class EnvironmentTest(unittest.TestCase):
    def test_tarvix_library_is_the_only_candidate_when_set(self):
        for platform, here, path in [("linux", "/x/tarvix", "/opt/lib/libtarvix.so.0"),
                                     ("win32", WIN_HERE, r"D:\lib\libtarvix-0.dll")]:
            with self.subTest(platform):
                system = FakeSystem(files=[posixpath.join(here, "libtarvix.so.0"), WIN_BESIDE],
                                    loadable={path: [SYMBOL], "libtarvix.so.0": [SYMBOL], "libtarvix-0.dll": [SYMBOL]})
                library, where = system.load(platform, here, {"TARVIX_LIBRARY": path})
                self.assertEqual(where, path)
                system.loadable.pop(path)
                system.opened.clear()
                with self.assertRaises(LookupError) as raised:
                    system.load(platform, here, {"TARVIX_LIBRARY": path})
                self.assertEqual(system.opened, [path])
                self.assertIn("TARVIX_LIBRARY", str(raised.exception))

    def test_an_empty_tarvix_library_is_as_if_unset(self):
        system = FakeSystem(loadable={"libtarvix.so.0": [SYMBOL]})
        self.assertEqual(system.load("linux", "/x", {"TARVIX_LIBRARY": ""})[1], "libtarvix.so.0")


class ThisProcessTest(unittest.TestCase):
    def test_the_process_lookup_asks_for_its_own_platform_and_folder(self):
        with mock.patch.object(_loader.sys, "platform", "win32"), mock.patch.object(_loader, "load") as load:
            _loader.load_here(SYMBOL)
        platform, here, environ = load.call_args[0][:3]
        self.assertEqual(platform, "win32")
        self.assertEqual(here, os.path.dirname(os.path.abspath(_loader.__file__)))
        self.assertIs(environ, os.environ)


if __name__ == "__main__":
    unittest.main()
