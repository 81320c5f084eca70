#!/usr/bin/env python3
"""Writes the files the Windows tests need beyond the shared corpus and the test suite's fixtures.

    make_fixtures.py OUTDIR DIR...

The copies are made from the first protected file of the public corpus (its drms-*.m4p files) and its
avc-aac-basic.mp4, found in any DIR, or else from the bundled samples protected-audio.m4a and
clear-video.mp4; when neither is there, the copies are left out with a note.

OUTDIR/no-tkhd.mp4        a movie whose only track has no track header
OUTDIR/large-offset.m4p  a protected corpus file whose movie box starts beyond 4 GiB (a sparse file)
OUTDIR/<non-ASCII names>  copies of a protected and a clear corpus file, and of no-tkhd.mp4,
                          under names and folders with characters beyond ASCII and beyond the BMP
"""
import glob
import os
import shutil
import struct
import sys


def box(kind, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + kind.encode("latin-1") + payload


def full_box(kind, version, flags, payload=b""):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def no_tkhd_movie():
    mvhd = full_box("mvhd", 0, 0, struct.pack(">IIII", 0, 0, 600, 0) + bytes(80))
    mdhd = full_box("mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, 44100, 0, 0, 0))
    hdlr = full_box("hdlr", 0, 0, struct.pack(">I", 0) + b"soun" + bytes(12) + b"\0")
    trak = box("trak", box("mdia", mdhd + hdlr))
    ftyp = box("ftyp", b"isom" + struct.pack(">I", 0) + b"isommp41")
    return ftyp + box("moov", mvhd + trak)


def write_large_offset(source, target):
    """The source's file type box, then a free box of the 64-bit size form of 5 GiB, then the rest."""
    with open(source, "rb") as f:
        data = f.read()
    ftyp_size = struct.unpack(">I", data[:4])[0]
    free_size = 5 << 30
    with open(target, "wb") as f:
        f.write(data[:ftyp_size])
        f.write(struct.pack(">I", 1) + b"free" + struct.pack(">Q", free_size))
        f.seek(ftyp_size + free_size)  # the hole costs no disk space
        f.write(data[ftyp_size:])


# Names exercise two-byte, three-byte and four-byte UTF-8 (a surrogate pair in UTF-16).
UNICODE_DIR = "d\u00e9j\u00e0-\U00010437"
def find_source(dirs, patterns):
    """The first file, in the order of `patterns`, that one of `dirs` holds; None when none does."""
    for pattern in patterns:
        for folder in dirs:
            found = sorted(glob.glob(os.path.join(folder, pattern)))
            if found:
                return found[0]
    return None


UNICODE_COPIES = [
    ("protected", "prot\u00e9g\u00e9-\u65e5\u672c-\U0001F600.m4p"),
    ("clear", "clair-\u00dc-\U0001D11E.mp4"),
]


def main():
    out, dirs = sys.argv[1], sys.argv[2:]
    os.makedirs(os.path.join(out, UNICODE_DIR), exist_ok=True)
    with open(os.path.join(out, "no-tkhd.mp4"), "wb") as f:
        f.write(no_tkhd_movie())
    shutil.copyfile(os.path.join(out, "no-tkhd.mp4"), os.path.join(out, UNICODE_DIR, "sans-tkhd-\U0001F3B5.mp4"))
    sources = {
        "protected": find_source(dirs, ["drms-*.m4p", "protected-audio.m4a"]),
        "clear": find_source(dirs, ["avc-aac-basic.mp4", "clear-video.mp4"]),
    }
    if sources["protected"]:
        write_large_offset(sources["protected"], os.path.join(out, "large-offset.m4p"))
    for kind, name in UNICODE_COPIES:
        if sources[kind]:
            shutil.copyfile(sources[kind], os.path.join(out, UNICODE_DIR, name))
        else:
            print("NOTE: no %s file among %s: its copy under a non-ASCII name is left out" % (kind, " ".join(dirs)))


if __name__ == "__main__":
    main()
