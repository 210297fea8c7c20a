#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks that a strip written by vantrel is a well-formed 8-bit RGBA PNG, and optionally that its pixels equal
those of another tool's strip.

    check_png.py STRIP.png WIDTH HEIGHT [REFERENCE.png]

The structure check uses only the standard library: signature, chunk order and CRCs, IHDR fields, one zlib stream
over the IDAT chunks that ends exactly where they end (zlib checks the Adler-32), the decompressed length and every
row's filter byte. The pixel comparison decodes both files with Pillow (when it is installed) and compares them as
RGBA. Prints one line, "ok: ..." or "FAIL: ...", and exits with status 0 or 1.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def check_structure(path: str, width: int, height: int) -> str:
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise ValueError("no PNG signature")
    at = len(SIGNATURE)
    chunks = []
    inflater = zlib.decompressobj()
    raw_parts = []
    idat_done = False
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError(f"truncated chunk header at byte {at}")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise ValueError(f"truncated {kind!r} chunk at byte {at}")
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r} chunk at byte {at}")
        if kind == b"IDAT":
            if idat_done:
                raise ValueError("IDAT chunks are not consecutive")
            raw_parts.append(inflater.decompress(body))
        elif chunks and chunks[-1] == b"IDAT":
            idat_done = True
        chunks.append(kind)
        at += 12 + length
        if kind == b"IEND":
            break
    if at != len(data):
        raise ValueError(f"{len(data) - at} bytes after IEND")
    if not chunks or chunks[0] != b"IHDR" or chunks[-1] != b"IEND" or b"IDAT" not in chunks:
        raise ValueError(f"chunk order {[c.decode() for c in chunks]}")
    ihdr = data[len(SIGNATURE) + 8:len(SIGNATURE) + 8 + 13]
    w, h, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", ihdr)
    if (w, h) != (width, height):
        raise ValueError(f"size {w}x{h}, expected {width}x{height}")
    if (depth, colour, compression, filtering, interlace) != (8, 6, 0, 0, 0):
        raise ValueError(f"IHDR depth {depth} colour type {colour} interlace {interlace}")
    if not inflater.eof or inflater.unused_data:
        raise ValueError("zlib stream does not end with the last IDAT chunk")
    raw = b"".join(raw_parts)
    stride = w * 4 + 1
    if len(raw) != stride * h:
        raise ValueError(f"image data holds {len(raw)} bytes, expected {stride * h}")
    bad_rows = [y for y in range(h) if raw[y * stride] > 4]
    if bad_rows:
        raise ValueError(f"row {bad_rows[0]} has filter type {raw[bad_rows[0] * stride]}")
    return f"{w}x{h} RGBA, {chunks.count(b'IDAT')} IDAT, {len(data)} bytes"


def compare_pixels(path: str, reference: str) -> str:
    try:
        from PIL import Image
    except ImportError:
        return "pixels not compared (no Pillow)"
    Image.MAX_IMAGE_PIXELS = None
    with Image.open(path) as a, Image.open(reference) as b:
        pa = a.convert("RGBA").tobytes()
        pb = b.convert("RGBA").tobytes()
        width = a.size[0]
    if pa == pb:
        return "pixels equal " + reference.rsplit("/", 1)[-1]
    if len(pa) != len(pb):
        raise ValueError(f"pixel data lengths differ from {reference}")
    first = next(i for i in range(0, len(pa), 4) if pa[i:i + 4] != pb[i:i + 4]) // 4
    raise ValueError(f"pixel ({first % width}, {first // width}) differs from {reference}: "
                     f"{tuple(pa[first * 4:first * 4 + 4])} vs {tuple(pb[first * 4:first * 4 + 4])}")


def main() -> int:
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        found = [check_structure(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))]
        if len(sys.argv) == 5:
            found.append(compare_pixels(sys.argv[1], sys.argv[4]))
    except (OSError, ValueError, zlib.error) as error:
        print(f"FAIL: {error}")
        return 1
    print("ok: " + "; ".join(found))
    return 0


if __name__ == "__main__":
    sys.exit(main())
