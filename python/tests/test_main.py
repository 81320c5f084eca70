"""python -m tarvix writes the tool's lines, messages and exit statuses for the same files."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")
CORPUS = os.environ.get("TARVIX_CORPUS_DIR") or os.environ.get("TARVIX_DEFAULT_CORPUS_DIR", "")
TOOL = os.environ.get("TARVIX_TOOL", "")
PROTECTED = os.path.join(SAMPLES, "protected-audio.m4a")


def module(*arguments):
    return subprocess.run([sys.executable, "-m", "tarvix"] + list(arguments), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


@unittest.skipUnless(os.path.isfile(PROTECTED) and os.path.isfile(TOOL), "the tool or the samples are not built")
class LikeTheToolTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarvix-python-")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def file_sets(self):
        odd = os.fsencode(self.scratch)
        for name in [b"caf\xe9-\x01-\\.m4a", "日本 tab\tx.m4a".encode("utf-8"), b"-dash.m4a"]:
            shutil.copyfile(PROTECTED, os.path.join(odd, name))
        sets = [("samples and a missing file", sorted(os.path.join(SAMPLES, n) for n in os.listdir(SAMPLES))
                 + [os.path.join(self.scratch, "missing.m4a")]),
                ("names the tool escapes", sorted(os.fsdecode(os.path.join(odd, n)) for n in os.listdir(odd))),
                ("one protected file", [PROTECTED])]
        if os.path.isdir(CORPUS):
            sets.append(("the corpus", sorted(os.path.join(CORPUS, n) for n in os.listdir(CORPUS))))
        return sets

    def test_the_same_bytes_messages_and_exit_status(self):
        commands = [["judge"], ["judge", "--json"], ["judge", "--exit-protected"], ["protection"], ["protection", "--json"],
                    ["protection", "--json", "--exit-protected"], ["inspect"], ["inspect", "--json"]]
        for what, files in self.file_sets():
            for command in commands:
                with self.subTest(files=what, command=" ".join(command)):
                    arguments = command + ["--"] + files
                    tool = subprocess.run([TOOL] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    ours = module(*arguments)
                    self.assertEqual(ours.stdout, tool.stdout)
                    self.assertEqual(ours.stderr, tool.stderr)
                    self.assertEqual(ours.returncode, tool.returncode)


class UsageTest(unittest.TestCase):
    def test_usage_errors_exit_with_2_and_say_where_help_is(self):
        cases = [[], ["frobnicate", "x"], ["judge"], ["judge", "--frob", "x"], ["inspect", "--frob", "x"],
                 ["protection"], ["scan", "."]]
        for arguments in cases:
            with self.subTest(" ".join(arguments)):
                run = module(*arguments)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                self.assertIn(b"python -m tarvix --help", run.stderr)

    @unittest.skipUnless(os.path.isfile(TOOL), "the tool is not built")
    def test_the_message_escapes_what_it_quotes_as_the_tool_does(self):
        for arguments in [["judge", "--fr\nob", "x"], ["frob\tnicate"], ["inspect", "--caf\udce9", "x"]]:
            with self.subTest(" ".join(arguments)):
                tool = subprocess.run([TOOL] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                ours = module(*arguments)
                self.assertEqual(ours.stderr.split(b"\n")[0], tool.stderr.split(b"\n")[0])
                self.assertEqual(ours.returncode, tool.returncode)

    def test_a_library_that_cannot_be_loaded_is_said_once_and_exits_with_1(self):
        env = dict(os.environ, TARVIX_LIBRARY=os.path.join(tempfile.gettempdir(), "no-such-tarvix-library.so"))
        run = subprocess.run([sys.executable, "-m", "tarvix", "judge", "a.m4a", "b.m4a"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr.count(b"\n"), 1, run.stderr)
        self.assertIn(b"cannot load the tarvix library", run.stderr)

    def test_help_and_version(self):
        self.assertIn(b"Usage: python -m tarvix", module("--help").stdout)
        run = module("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout.decode(), r"^tarvix \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main()
