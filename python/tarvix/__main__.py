"""python -m tarvix: the tool's commands over the module, in this process.

    python -m tarvix judge [--json] [--exit-protected] FILE...
    python -m tarvix protection --json [--exit-protected] FILE...
    python -m tarvix inspect --json [--exit-protected] FILE...
    python -m tarvix --version | --help

The lines, the messages on standard error and the exit statuses are the tool's (0 when every file
could be read, 1 when some could not or the output could not be written, 2 on a usage error, 3 with
--exit-protected when every file could be read and some is protected). The text forms of
protection and inspect, and scan, are the tool's alone.
"""
import os
import sys
from typing import BinaryIO, List, Optional, Sequence

from . import _lines
from . import _json, status, version

USAGE = """\
Usage: python -m tarvix <command> [options] FILE...

Tells whether MP4 / QuickTime files carry DRM-protected audio or video, through the library in
this process, with the lines of the command-line tool.

Commands:
  judge [--json] FILE...      print protected, clear, unparsed or unreadable for each file
  protection --json FILE...   each file's protection report, one JSON line per file
  inspect --json FILE...      everything the parser read from each file, one JSON line per file

Options:
  --json                      JSON Lines (needed by protection and inspect: their text forms
                              are the tool's)
  --exit-protected            exit with status 3 when some file is protected
  -h, --help                  show this help
  --version                   show the library's version

Exit status: 0 when every file could be read, 1 when some could not (or the output could not be
written), 2 on a usage error, 3 with --exit-protected when every file could be read and some file
is protected.
"""

EXIT_OK, EXIT_FILE, EXIT_USAGE, EXIT_PROTECTED = 0, 1, 2, 3


def _usage_error(message: str) -> int:
    sys.stderr.write("tarvix: %s\nTry 'python -m tarvix --help' for more information.\n" % message)
    return EXIT_USAGE


def _report_unreadable(path: bytes, error: Optional[str]) -> None:
    sys.stderr.buffer.write(b"tarvix: " + _lines.escape_for_line(path) + b": "
                            + _lines.escape_for_line((error or "").encode("utf-8")) + b"\n")
    sys.stderr.flush()


def _drop(message: str, name: str) -> None:
    """The tool's lines have no room for diagnostics (inspect's JSON holds them in its "log")."""


def run(arguments: Sequence[str], out: BinaryIO) -> int:
    if not arguments:
        return _usage_error("no command given")
    command, rest = arguments[0], list(arguments[1:])
    if command in ("-h", "--help", "help"):
        out.write(USAGE.encode("utf-8"))
        return EXIT_OK
    if command == "--version":
        out.write(("tarvix %s\n" % version()).encode("utf-8"))
        return EXIT_OK
    if command not in ("judge", "protection", "inspect"):
        return _usage_error("unknown command '%s'" % command)
    files: List[str] = []
    json = exit_protected = False
    options_done = False
    for argument in rest:
        if options_done or argument == "-" or not argument.startswith("-"):
            files.append(argument)
        elif argument == "--":
            options_done = True
        elif argument in ("-h", "--help"):
            out.write(USAGE.encode("utf-8"))
            return EXIT_OK
        elif argument == "--json":
            json = True
        elif argument == "--exit-protected":
            exit_protected = True
        else:
            return _usage_error("unknown option '%s' for %s" % (argument, command))
    if not files:
        return _usage_error("%s needs at least one FILE" % command)
    if command != "judge" and not json:
        return _usage_error("python -m tarvix %s writes JSON only: give --json (the text form is the tool's)"
                            % command)
    code = EXIT_OK
    protected = False
    for name in files:
        path = os.fsencode(name)
        result = status(name, log=_drop)
        if result.status == "unreadable":
            _report_unreadable(path, result.error)
            code = EXIT_FILE
        protected = protected or result.status == "protected"
        if command == "judge":
            if json:
                line = _lines.judge_json(path, result.status, list(result.schemes), result.verdict, result.parsed,
                                         result.reason, result.error)
            else:
                line = _lines.judge_text(path, result.status, list(result.schemes), result.error)
        elif result.status == "unreadable" and command == "inspect":
            continue  # the tool writes no model for a file it cannot open
        else:
            # (A file that goes away between the two calls has its unreadable report.)
            text, again = _json(command, name, _drop, check=False)
            if again.status == "unreadable" and result.status != "unreadable":
                _report_unreadable(path, again.error)
                code = EXIT_FILE
            if not text:
                continue
            line = text.encode("utf-8") + b"\n"
        out.write(line)
    if code == EXIT_OK and exit_protected and protected:
        code = EXIT_PROTECTED
    return code


def main() -> int:
    out = sys.stdout.buffer
    try:
        code = run(sys.argv[1:], out)
        out.flush()
    except BrokenPipeError:
        sys.stderr.write("tarvix: write error: %s\n" % os.strerror(32))
        return EXIT_FILE
    except OSError as error:
        sys.stderr.write("tarvix: write error: %s\n" % (error.strerror or error))
        return EXIT_FILE
    return code


if __name__ == "__main__":
    sys.exit(main())
