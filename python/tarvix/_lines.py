"""The tool's line forms of a judgement, byte for byte: the text line of `tarvix judge` and the
JSON line of `tarvix judge --json`, with the same escaping of names."""
import re
from typing import List, Optional

# A well-formed UTF-8 sequence (no overlong forms, no surrogates, nothing above U+10FFFF).
_WELL_FORMED = re.compile(
    rb"[\x00-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}"
    rb"|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2}")

JUDGE_SCHEMA = 1  # the "schema" number of a judge line


def _pieces(data: bytes) -> List[bytes]:
    """`data` cut into its well-formed sequences and, between them, single bytes that are none."""
    pieces = []
    i = 0
    while i < len(data):
        match = _WELL_FORMED.match(data, i)
        if match:
            pieces.append(match.group(0))
            i = match.end()
        else:
            pieces.append(data[i:i + 1])
            i += 1
    return pieces


def is_utf8(data: bytes) -> bool:
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def lossy_utf8(data: bytes) -> str:
    """Each byte that starts no well-formed sequence becomes U+FFFD, one for each byte."""
    if is_utf8(data):
        return data.decode("utf-8")
    return "".join(p.decode("utf-8") if _WELL_FORMED.fullmatch(p) else "\ufffd" for p in _pieces(data))


_LINE_ESCAPES = {0x5c: b"\\\\", 0x0a: b"\\n", 0x09: b"\\t", 0x0d: b"\\r"}


def escape_for_line(data: bytes) -> bytes:
    """Control characters, backslashes and bytes that are not UTF-8 as \\n, \\t, \\r, \\\\, \\xHH."""
    out = []
    for piece in _pieces(data):
        if len(piece) > 1:
            out.append(piece)
            continue
        b = piece[0]
        if b in _LINE_ESCAPES:
            out.append(_LINE_ESCAPES[b])
        elif b < 0x20 or b >= 0x7f:
            out.append(b"\\x%02x" % b)
        else:
            out.append(piece)
    return b"".join(out)


def json_string(text: str) -> str:
    out = ['"']
    for c in text:
        o = ord(c)
        if c == '"':
            out.append('\\"')
        elif c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif o < 0x20 or o == 0x7f:
            out.append("\\u%04x" % o)
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def judge_text(path: bytes, status: str, schemes: List[str], error: Optional[str]) -> bytes:
    line = status.encode("ascii") + b"\t" + escape_for_line(path)
    if status == "unreadable":
        line += b"\t" + escape_for_line((error or "").encode("utf-8"))
    elif schemes:
        line += b"\t" + b",".join(escape_for_line(s.encode("utf-8")).replace(b",", b"\\x2c") for s in schemes)
    return line + b"\n"


def judge_json(path: bytes, status: str, schemes: List[str], verdict: int, parsed: bool, reason: int,
               error: Optional[str]) -> bytes:
    keys = ['"schema": %d' % JUDGE_SCHEMA, '"path": ' + json_string(lossy_utf8(path))]
    if not is_utf8(path):
        keys.append('"pathBytes": "%s"' % path.hex())
    keys += ['"status": ' + json_string(status),
             '"schemes": [' + ", ".join(json_string(s) for s in schemes) + "]",
             '"verdict": %d' % verdict, '"parsed": ' + ("true" if parsed else "false"), '"reason": %d' % reason,
             '"error": ' + (json_string(error or "") if status == "unreadable" else "null")]
    return ("{" + ", ".join(keys) + "}\n").encode("utf-8")
