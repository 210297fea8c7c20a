#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Pillow peer of the benchmark: lays frames side by side into one RGBA strip.

    pillow_strip.py folder DIRECTORY OUTPUT.png   every *.png of DIRECTORY, in name order
    pillow_strip.py gif FILE.gif OUTPUT.png       every frame of the GIF, as Pillow composes it

The strip is saved with compress_level=1, Pillow's fastest compressing setting.
"""
import os
import sys

from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def folder_strip(directory: str) -> Image.Image:
    names = sorted(n for n in os.listdir(directory) if n.endswith(".png"))
    first = Image.open(os.path.join(directory, names[0]))
    width, height = first.size
    strip = Image.new("RGBA", (width * len(names), height))
    for i, name in enumerate(names):
        with Image.open(os.path.join(directory, name)) as frame:
            strip.paste(frame.convert("RGBA") if frame.mode != "RGBA" else frame, (i * width, 0))
    return strip


def gif_strip(path: str) -> Image.Image:
    with Image.open(path) as gif:
        width, height = gif.size
        count = gif.n_frames
        strip = Image.new("RGBA", (width * count, height))
        for i in range(count):
            gif.seek(i)
            strip.paste(gif.convert("RGBA"), (i * width, 0))
    return strip


def main() -> int:
    if len(sys.argv) != 4 or sys.argv[1] not in ("folder", "gif"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    strip = folder_strip(sys.argv[2]) if sys.argv[1] == "folder" else gif_strip(sys.argv[2])
    strip.save(sys.argv[3], compress_level=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
