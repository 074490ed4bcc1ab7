"""Small FLC files written byte by byte, so the desktop tests need no corpus
for the cases they build: each frame a COLOR_256 palette and an FLI_COPY
picture (or, in a colour file, a DTA_COPY of its pixels), optionally followed
by a ring frame back to the first picture."""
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
    return header(0xAF12, len(pictures), width, height, 8, speed_ms, records)


def header(kind, frames, width, height, depth, speed_ms, records):
    body = b"".join(records)
    oframe2 = 128 + len(records[0])
    fields = struct.pack("<IHHHHHHI", 128 + len(body), kind, frames, width, height, depth, 3, speed_ms)
    fields += bytes(80 - len(fields)) + struct.pack("<II", 128, oframe2)
    return fields + bytes(128 - len(fields)) + body


# Colour layouts: the header's magic and depth, and the pixels' channel bits
# (red, green, blue) as the reader takes them; 24 bits are the bytes B, G, R.
LAYOUTS = {
    "FLC15": (0xAF12, 15, (5, 5, 5)),
    "FLC16": (0xAF12, 16, (5, 5, 5)),
    "FLX16": (0xAF44, 16, (5, 6, 5)),
    "FLC24": (0xAF12, 24, (8, 8, 8)),
}


def widen(value, bits):
    """A channel of `bits` bits as 8, its top bits repeated below it (31 is 255)."""
    return value if bits == 8 else (value << (8 - bits)) | (value >> (2 * bits - 8))


def colour_bytes(layout, words):
    """Pixel words (red, green, blue from the top bit down) in the file's bytes."""
    depth = LAYOUTS[layout][1]
    size = 3 if depth == 24 else 2
    return b"".join(w.to_bytes(size, "little") for w in words)


def colour_flc(layout, width, height, pictures, speed_ms=40, ring=True):
    """pictures: lists of width * height pixel words."""
    kind, depth, _ = LAYOUTS[layout]
    records = [chunk(26, colour_bytes(layout, p)) for p in pictures]
    if ring:
        records.append(records[0])
    records = [struct.pack("<IHH8x", 16 + len(c), 0xF1FA, 1) + c for c in records]
    return header(kind, len(pictures), width, height, depth, speed_ms, records)


def colour_rgb_sha(layout, words):
    _, _, (r, g, b) = LAYOUTS[layout]
    rgb = bytearray()
    for w in words:
        rgb += bytes((widen(w >> (g + b), r), widen((w >> b) & ((1 << g) - 1), g), widen(w & ((1 << b) - 1), b)))
    return hashlib.sha256(bytes(rgb)).hexdigest()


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
