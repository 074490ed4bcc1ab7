"""Small FLC files written byte by byte, so the desktop tests need no corpus
for the cases they build: each frame a COLOR_256 palette and an FLI_COPY
picture, optionally followed by a ring frame back to the first picture."""
import hashlib
import json
import os
import struct

CORPUS = os.environ.get("ZOETREL_CORPUS", "")


def chunk(kind, payload):
    return struct.pack("<IH", 6 + len(payload), kind) + payload


def frame(palette, pixels):
    colours = b"".join(bytes(c) for c in palette) + bytes(3 * (256 - len(palette)))
    chunks = chunk(4, struct.pack("<HBB", 1, 0, 0) + colours) + chunk(16, bytes(pixels))
    return struct.pack("<IHH8x", 16 + len(chunks), 0xF1FA, 2) + chunks


def flc(width, height, pictures, speed_ms=40, ring=True):
    """pictures: (palette, pixels) pairs; palette a list of (r, g, b)."""
    records = [frame(*p) for p in pictures]
    if ring:
        records.append(frame(*pictures[0]))
    body = b"".join(records)
    oframe2 = 128 + len(records[0])
    header = struct.pack("<IHHHHHHI", 128 + len(body), 0xAF12, len(pictures), width, height, 8, 3, speed_ms)
    header += bytes(80 - len(header)) + struct.pack("<II", 128, oframe2)
    return header + bytes(128 - len(header)) + body


def rgb_sha(palette, pixels):
    colours = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    return hashlib.sha256(b"".join(bytes(colours[i]) for i in pixels)).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def corpus_expected(name):
    """The corpus file's path and its expected outcome, or None without the corpus."""
    path = os.path.join(CORPUS, name)
    if not CORPUS or not os.path.exists(path):
        return None
    with open(os.path.join(CORPUS, "expected", name + ".json")) as f:
        return path, json.load(f)


def corpus_files(opening):
    """Names of the corpus files whose `open` outcome is `opening`."""
    if not CORPUS or not os.path.isdir(CORPUS):
        return []
    names = []
    for json_name in sorted(os.listdir(os.path.join(CORPUS, "expected"))):
        with open(os.path.join(CORPUS, "expected", json_name)) as f:
            if json.load(f)["open"] == opening:
                names.append(json_name[: -len(".json")])
    return names
