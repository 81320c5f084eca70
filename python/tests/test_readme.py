"""The README's Python example runs, in the folder of the bundled samples, and prints what its
comments say."""
import os
import re
import subprocess
import sys
import unittest

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
SAMPLES = os.environ.get("TARVIX_SAMPLES_DIR", "")


def example():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Python\n"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


@unittest.skipUnless(os.path.isfile(os.path.join(SAMPLES, "protected-audio.m4a")), "the samples are not built")
class ReadmeExampleTest(unittest.TestCase):
    def test_the_example_prints_what_its_comments_say(self):
        code = example()
        expected = [line.split("#")[-1].strip() for line in code.splitlines() if line.lstrip().startswith("print(")]
        self.assertGreater(len(expected), 3)
        run = subprocess.run([sys.executable, "-c", code], cwd=SAMPLES, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        self.assertEqual(run.stdout.decode().splitlines(), expected)


if __name__ == "__main__":
    unittest.main()
