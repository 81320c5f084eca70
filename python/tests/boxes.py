"""A small box builder for the module's tests: nested boxes whose sizes are computed, so that a
fixture reads like the box tree it stands for.

    movie = cat(box("ftyp", b"isom", u32(0), b"mp41"), box("moov", full_box("mvhd", 0, 0, ...)))
"""
import struct


def u8(value):
    return struct.pack(">B", value)


def u16(value):
    return struct.pack(">H", value)


def u32(value):
    return struct.pack(">I", value)


def u64(value):
    return struct.pack(">Q", value)


def zeros(count):
    return bytes(count)


def cat(*parts):
    return b"".join(parts)


def box(kind, *parts):
    """A box with a 32-bit size computed from its contents."""
    body = cat(*parts)
    return u32(len(body) + 8) + kind.encode("latin-1") + body


def full_box(kind, version, flags, *parts):
    return box(kind, u8(version), struct.pack(">I", flags)[1:], *parts)


def ftyp(brand=b"isom"):
    return box("ftyp", brand, u32(0), brand, b"mp41")


def mvhd():
    # creation, modification, timescale, duration; rate, volume, reserved, matrix, pre-defined, next track ID
    return full_box("mvhd", 0, 0, u32(0), u32(0), u32(1000), u32(0), u32(0x00010000), u16(0x0100), zeros(10),
                    zeros(36), zeros(24), u32(2))


def hdlr(handler):
    return full_box("hdlr", 0, 0, u32(0), handler.encode("latin-1"), zeros(12), b"\0")


def mdhd():
    return full_box("mdhd", 0, 0, u32(0), u32(0), u32(44100), u32(0), u16(0x55c4), u16(0))
