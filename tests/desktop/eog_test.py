"""Eye of GNOME shows and plays a FLIC file through the build's gdk-pixbuf
loader, on the X server ctest starts (xvfb-run) with a D-Bus session of its
own: the screen, read with xwd, holds each picture's exact colours at 100 %."""
import os
import signal
import struct
import subprocess
import tempfile
import time
import unittest
from collections import Counter

import flicfixture as fx

W, H = 240, 160
MAGENTA, GREEN, BLACK = (230, 20, 200), (20, 220, 40), (0, 0, 0)


def picture(outer, inner):
    pixels = [2 if 80 <= x < 160 and 50 <= y < 110 else 1 for y in range(H) for x in range(W)]
    return [BLACK, outer, inner], pixels


def screen_colours():
    """How many pixels of each colour the root window shows."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header, width, height, bits, row_bytes, colours = fields[0], fields[4], fields[5], fields[11], fields[12], fields[19]
    pixels = data[header + colours * 12 :]
    step = bits // 8
    counts = Counter()
    for y in range(height):
        row = pixels[y * row_bytes : y * row_bytes + width * step]
        counts.update(zip(row[2::step], row[1::step], row[0::step]))  # B G R in memory
    return counts


class EyeOfGnome(unittest.TestCase):
    def test_eog_shows_each_picture_of_a_flic_in_turn(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "shown.flc")
            with open(path, "wb") as f:
                f.write(fx.flc(W, H, [picture(MAGENTA, GREEN), picture(GREEN, MAGENTA)], speed_ms=400))
            env = dict(os.environ, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
            eog = subprocess.Popen(["eog", "--new-instance", path], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            try:
                seen = set()
                deadline = time.monotonic() + 30
                outer, inner = W * H - 80 * 60, 80 * 60
                while len(seen) < 2 and time.monotonic() < deadline:
                    counts = screen_colours()
                    for first, second in ((MAGENTA, GREEN), (GREEN, MAGENTA)):
                        if counts[first] == outer and counts[second] == inner:
                            seen.add(first)
                    time.sleep(0.1)
                self.assertEqual(seen, {MAGENTA, GREEN}, "both pictures shown whole, at 100 %")
            finally:
                eog.send_signal(signal.SIGTERM)
                eog.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
