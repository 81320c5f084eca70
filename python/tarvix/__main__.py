"""python -m tarvix: the tool's commands over the module, in this process.

    python -m tarvix judge [--json] [--exit-protected] FILE...
    python -m tarvix protection [--json] [--exit-protected] FILE...
    python -m tarvix inspect [--json] [--exit-protected] FILE...
    python -m tarvix --version | --help

What goes to standard output, the messages about files on standard error and the exit statuses are
the tool's (0 when every file could be read, 1 when some could not or the output could not be
written, 2 on a usage error, 3 with --exit-protected when every file could be read and some is
protected): the library writes every line, in its text and JSON forms, as it does for the tool.
scan is the tool's alone.
"""
import os
import sys
from typing import BinaryIO, List, Sequence

from . import TarvixError, _capi, _escaped_for_line, _judged_line, _library, _rendered, version

USAGE = """\
Usage: python -m tarvix <command> [options] FILE...

Tells whether MP4 / QuickTime files carry DRM-protected audio or video, through the library in
this process, with the output of the command-line tool.

Commands:
  judge [--json] FILE...       print protected, clear, unparsed or unreadable for each file
  protection [--json] FILE...  each file's protection: schemes, keys, key systems
  inspect [--json] FILE...     everything the parser read from each file

Options:
  --json                       one JSON object per file, each on a line of its own (JSON Lines)
  --exit-protected             exit with status 3 when some file is protected
  -h, --help                   show this help
  --version                    show the library's version

Exit status: 0 when every file could be read, 1 when some could not (or the output could not be
written), 2 on a usage error, 3 with --exit-protected when every file could be read and some file
is protected.
"""

EXIT_OK, EXIT_FILE, EXIT_USAGE, EXIT_PROTECTED = 0, 1, 2, 3


def _usage_error(message: str) -> int:
    try:
        escaped = _escaped_for_line(os.fsencode(message))  # the message may quote arguments
    except TarvixError:
        escaped = os.fsencode(message)  # without the library, as it is
    sys.stderr.buffer.write(b"tarvix: " + escaped + b"\nTry 'python -m tarvix --help' for more information.\n")
    sys.stderr.flush()
    return EXIT_USAGE


def _report(path: bytes, reason: str) -> None:
    """"tarvix: PATH: REASON", the path escaped so that it stays one line, as the tool says it."""
    sys.stderr.buffer.write(b"tarvix: " + _escaped_for_line(path) + b": " + reason.encode("utf-8") + b"\n")
    sys.stderr.flush()


def _drop(message: str, name: str) -> None:
    """The judge line and the protection report have no room for diagnostics; the model keeps
    them in its own, whatever receives them here."""


def _failure_text(error: TarvixError) -> str:
    """What the tool says when the library fails for a file: the error code's words."""
    if error.code:
        library = _capi.loaded or _library()
        words: bytes = library.error_text(error.code)
        return words.decode("utf-8", "replace")
    return str(error)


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
    try:
        _library()
    except TarvixError as error:  # said once, not for every file
        sys.stderr.write("tarvix: %s\n" % error)
        return EXIT_FILE
    code = EXIT_OK
    protected = False
    form = "json" if json else "text"
    for name in files:
        path = os.fsencode(name)
        try:
            if command == "judge":
                line, result = _judged_line(name, _drop, "judge-json" if json else "text", path)
                written = line + b"\n"
            else:
                text, result = _rendered(command, form, name, _drop, check=False)
                written = text.encode("utf-8") + (b"\n" if json else b"")
        except TarvixError as error:
            _report(path, _failure_text(error))
            code = EXIT_FILE
            continue
        if result.status == "unreadable":
            code = EXIT_FILE
            if command == "inspect" and result.size < 0:
                _report(path, result.error or "")
                continue  # the tool writes no model of a file it cannot open
            if command != "inspect":
                _report(path, result.error or "")  # (inspect says nothing of a read that failed part-way)
        protected = protected or result.status == "protected"
        out.write(written)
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
