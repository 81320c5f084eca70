"""`pip install ./python` works offline, and the installed module judges the samples."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")
PROTECTED = os.path.join(SAMPLES, "protected-audio.m4a")
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def has_pip():
    return subprocess.run([sys.executable, "-m", "pip", "--version"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


@unittest.skipUnless(has_pip(), "this Python has no pip")
class PipInstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-pip-")
        # pip builds in place; the source folder must stay as it was.
        self.before = sorted(os.listdir(SOURCE))

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_offline_install_then_judge(self):
        target = os.path.join(self.scratch, "site")
        env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        env.pop("PIP_FIND_LINKS", None)
        install = subprocess.run(
            [sys.executable, "-m", "pip", "install", "--no-index", "--no-cache-dir", "--target", target, SOURCE],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(install.returncode, 0, install.stdout.decode(errors="replace"))
        self.assertEqual(sorted(os.listdir(SOURCE)), self.before)
        self.assertTrue(os.path.isfile(os.path.join(target, "tarvix", "__init__.py")))

        code = ("import importlib.metadata, os, tarvix\n"
                "print(os.path.dirname(tarvix.__file__))\n"
                "print(importlib.metadata.version('tarvix'))\n"
                "print(tarvix.judge(%r) if os.path.isfile(%r) else 'no samples')\n" % (PROTECTED, PROTECTED))
        run_env = dict(os.environ, PYTHONPATH=target)
        run = subprocess.run([sys.executable, "-c", code], env=run_env, cwd=self.scratch,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        where, version, verdict = run.stdout.decode().split("\n")[:3]
        self.assertEqual(where, os.path.join(target, "tarvix"))
        if os.environ.get("TARVIX_VERSION"):
            self.assertEqual(version, os.environ["TARVIX_VERSION"])
        if verdict != "no samples":
            self.assertEqual(verdict, "True")


if __name__ == "__main__":
    unittest.main()
