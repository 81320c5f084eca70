"""protection_text() and inspect_text(): the bytes `tarvix protection` and `tarvix inspect` print for
the same file, from every kind of source but for the name (their errors are those of the JSON forms,
tested beside them in test_api)."""
import logging
import os
import shutil
import subprocess
import tempfile
import unittest

import tarvix
from test_api import (DIAGNOSTIC, HAS_SAMPLES, NO_TRACK_HEADER, PROTECTED, SAMPLE_STATUSES, TOOL,
                      sample_and_corpus_files, sources_of)

FORMS = [("protection", tarvix.protection_text), ("inspect", tarvix.inspect_text)]


@unittest.skipUnless(HAS_SAMPLES and os.path.isfile(TOOL), "the tool or the samples are not built")
class TextLikeTheToolTest(unittest.TestCase):
    def files(self):
        return sample_and_corpus_files()

    def setUp(self):
        logging.disable(logging.WARNING)  # the diagnostics of the corpus files are not at issue here

    def tearDown(self):
        logging.disable(logging.NOTSET)

    def test_the_same_bytes_as_the_tool_for_each_file(self):
        files = self.files()
        for command, function in FORMS:
            run = subprocess.run([TOOL, command, "--"] + files, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            with self.subTest(command=command):
                self.assertEqual("".join(function(path) for path in files).encode("utf-8"), run.stdout)

    def test_a_name_that_is_not_utf8_is_escaped_as_the_tool_escapes_it(self):
        scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        try:
            path = os.path.join(os.fsencode(scratch), b"caf\xe9-\x01\tx.m4a")
            shutil.copyfile(PROTECTED, path)
            for command, function in FORMS:
                run = subprocess.run([TOOL, command, "--", path], stdout=subprocess.PIPE)
                for what, name in [("bytes", path), ("str from os.fsdecode", os.fsdecode(path))]:
                    with self.subTest(command=command, form=what):
                        text = function(name)
                        self.assertEqual(text.encode("utf-8"), run.stdout)
                        self.assertIn("caf\\xe9-\\x01\\tx.m4a", text.split("\n")[0])
        finally:
            shutil.rmtree(scratch)

    def test_every_source_gives_the_text_of_the_path_but_for_its_name(self):
        scratch = tempfile.mkdtemp(prefix="tarvix-python-")
        try:
            for path in self.files()[:len(SAMPLE_STATUSES)] + self.files()[len(SAMPLE_STATUSES)::7]:
                expected = {command: function(path) for command, function in FORMS}
                sources, opened, fd = sources_of(path, scratch)
                try:
                    for what, source in sources:
                        for command, function in FORMS:
                            with self.subTest(file=os.path.basename(path), source=what, command=command):
                                got = function(source).split("\n")
                                want = expected[command].split("\n")
                                # The name is on the first line (the report's after its status).
                                self.assertEqual(got[1:], want[1:])
                                if command == "protection":
                                    self.assertEqual(got[0].split("\t")[0], want[0].split("\t")[0])
                finally:
                    for f in opened:
                        f.close()
                    os.close(fd)
        finally:
            shutil.rmtree(scratch)


@unittest.skipUnless(HAS_SAMPLES, "the bundled samples are not built (TARVIX_SAMPLES_DIR)")
class TextDiagnosticsTest(unittest.TestCase):
    def test_the_models_text_ends_with_the_diagnostic_and_the_reports_has_none(self):
        heard = []
        model = tarvix.inspect_text(memoryview(NO_TRACK_HEADER), log=lambda m, n: heard.append((m, n)))
        self.assertEqual(len(heard), 1)
        self.assertTrue(model.startswith("memory\n  status:  unparsed\n"), model)
        self.assertTrue(model.endswith("  log:\n    " + heard[0][0] + "\n"), model)
        self.assertIn(DIAGNOSTIC, heard[0][0])
        report = tarvix.protection_text(memoryview(NO_TRACK_HEADER), log=lambda m, n: None)
        self.assertEqual(report, "unparsed\tmemory\n")


if __name__ == "__main__":
    unittest.main()
