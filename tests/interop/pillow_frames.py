#!/usr/bin/python3
"""For each line "FLIC OUT" on stdin: every frame Pillow decodes from FLIC
into OUT, one after another, each as the RGB picture Pillow shows (3 bytes a
pixel); then one line on stdout, the frame count or "error: reason". One
process for many files keeps it fast."""
import sys

from PIL import Image


def frames(path, out):
    with Image.open(path) as image, open(out, "wb") as sink:
        count = 0
        while True:
            sink.write(image.convert("RGB").tobytes())
            count += 1
            try:
                image.seek(count)
            except EOFError:
                return count


for line in sys.stdin:
    flic, out = line.rstrip("\n").split("\t")
    try:
        print(frames(flic, out), flush=True)
    except Exception as error:  # any refusal is an answer to report
        print("error: %s" % str(error).replace("\n", " "), flush=True)
