"""`pip install ./python` in a virtual environment, offline, gives a module that works on its own:
the build backend builds the library and puts it beside the module, so no TARVIX_LIBRARY is needed."""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")
PROTECTED = os.path.join(SAMPLES, "protected-audio.m4a")
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY = os.environ.get("TARVIX_LIBRARY", "")
BUNDLED = "libtarvix-0.dll" if sys.platform == "win32" else "libtarvix.so.0"

# What the installed module is asked, in an environment that names no library.
PROBE = ("import importlib.metadata, os, tarvix\n"
         "print(os.path.dirname(tarvix.__file__))\n"
         "print(importlib.metadata.version('tarvix'))\n"
         "print(tarvix.library_path())\n"
         "print(tarvix.judge(%r) if os.path.isfile(%r) else 'no samples')\n" % (PROTECTED, PROTECTED))


def has_pip():
    return subprocess.run([sys.executable, "-m", "pip", "--version"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def has_venv():
    return subprocess.run([sys.executable, "-c", "import venv, ensurepip"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def offline():
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    for name in ("PIP_FIND_LINKS", "TARVIX_PYTHON_LIBRARY"):
        env.pop(name, None)
    return env


def without_library():
    """The environment of a user: no TARVIX_LIBRARY, no loader path to a build folder."""
    env = dict(os.environ)
    for name in ("TARVIX_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH", "TARVIX_TOOL"):
        env.pop(name, None)
    return env


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)


@unittest.skipUnless(has_pip(), "this Python has no pip")
class PipInstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-pip-")
        # pip builds in place; the source folder must stay as it was.
        self.before = sorted(os.listdir(SOURCE))

    def tearDown(self):
        shutil.rmtree(self.scratch)
        self.assertEqual(sorted(os.listdir(SOURCE)), self.before)

    def install(self, python, *options, source=SOURCE):
        done = run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir"] + list(options) + [source],
                   env=offline(), cwd=self.scratch)
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))

    def probe(self, python, **env):
        done = subprocess.run([python, "-c", PROBE], env=dict(without_library(), **env), cwd=self.scratch,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout.decode().split("\n")[:4]

    @unittest.skipUnless(has_venv(), "this Python has no venv with pip")
    def test_in_a_venv_the_module_brings_the_library_it_built(self):
        venv = os.path.join(self.scratch, "venv")
        made = run([sys.executable, "-m", "venv", venv])
        self.assertEqual(made.returncode, 0, made.stdout.decode(errors="replace"))
        python = os.path.join(venv, "Scripts" if sys.platform == "win32" else "bin", "python")
        self.install(python)
        where, version, library, verdict = self.probe(python)
        self.assertTrue(where.startswith(venv), where)
        self.assertEqual(library, os.path.join(where, BUNDLED))
        self.assertTrue(os.path.isfile(os.path.join(where, "py.typed")))
        if os.environ.get("TARVIX_VERSION"):
            self.assertEqual(version, os.environ["TARVIX_VERSION"])
        if verdict != "no samples":
            self.assertEqual(verdict, "True")

    @unittest.skipUnless(os.path.isfile(LIBRARY), "TARVIX_LIBRARY does not name the built library")
    def test_the_settings_system_and_a_prebuilt_library(self):
        for what, setting, bundled in [("a library given by its path", LIBRARY, True),
                                       ("the installed library", "system", False)]:
            with self.subTest(what):
                target = os.path.join(self.scratch, "site-" + ("path" if bundled else "system"))
                self.install(sys.executable, "--target", target, "--config-settings", "library=" + setting)
                beside = os.path.join(target, "tarvix", BUNDLED)
                self.assertEqual(os.path.isfile(beside), bundled)
                if bundled:
                    where, _, library, verdict = self.probe(sys.executable, PYTHONPATH=target)
                    self.assertEqual(library, beside)
                else:
                    # The module then takes the loader's library; here the build's, by its folder.
                    where, _, library, verdict = self.probe(sys.executable, PYTHONPATH=target,
                                                            LD_LIBRARY_PATH=os.path.dirname(LIBRARY))
                    self.assertEqual(library, BUNDLED)
                if verdict != "no samples":
                    self.assertEqual(verdict, "True")

    def test_a_wheel_from_the_source_archive_alone(self):
        sys.path.insert(0, os.path.join(SOURCE, "_backend"))
        try:
            import tarvix_build
        finally:
            sys.path.pop(0)
        sdist = os.path.join(self.scratch, "sdist")
        os.mkdir(sdist)
        name = tarvix_build.build_sdist(sdist)
        with tarfile.open(os.path.join(sdist, name)) as archive:
            archive.extractall(sdist)
            members = archive.getnames()
        base = name[:-len(".tar.gz")]
        self.assertIn(base + "/native/CMakeLists.txt", members)
        self.assertIn(base + "/tarvix/py.typed", members)
        self.assertIn(base + "/native/LICENSE", members)
        # Built where no checkout is around it, from its own native/ folder.
        wheels = os.path.join(self.scratch, "wheels")
        os.mkdir(wheels)
        done = subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, '_backend'); import tarvix_build; "
                               "print(tarvix_build.build_wheel(%r))" % wheels], cwd=os.path.join(sdist, base),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=offline())
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        wheel = done.stdout.decode().strip()
        self.assertNotIn("-any.whl", wheel)
        with zipfile.ZipFile(os.path.join(wheels, wheel)) as archive:
            self.assertIn("tarvix/" + BUNDLED, archive.namelist())
            self.assertIn("Root-Is-Purelib: false", archive.read(base + ".dist-info/WHEEL").decode())
            # The licence: named in the metadata, its text beside it.
            metadata = archive.read(base + ".dist-info/METADATA").decode()
            self.assertIn("License: MIT\n", metadata)
            self.assertIn("Classifier: License :: OSI Approved :: MIT License\n", metadata)
            self.assertEqual(archive.read(base + ".dist-info/LICENSE").decode().splitlines()[0], "MIT License")


if __name__ == "__main__":
    unittest.main()
