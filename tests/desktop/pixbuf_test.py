"""The gdk-pixbuf loader through the real clients: GdkPixbuf from Python
(static loads, animations and their iterators, GdkPixbufLoader fed a few
bytes at a time), gdk-pixbuf-thumbnailer, and refusals with our reasons.
The environment (set by ctest) points gdk-pixbuf at the build's loader
through a generated loaders.cache, and GIO at the project's MIME type."""
import hashlib
import os
import subprocess
import tempfile
import unittest
import warnings

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

import flicfixture as fx  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)  # GLib.TimeVal
MIN_DELAY_MS = 10
# A few of every kind: FLI and FLC, a ring frame and none, prefix chunks, quirks.
CORPUS_SAMPLE = ["hopper.fli", "lena.fli", "2422.flc", "SUN.CEL", "ANN2.FLI", "M-BULLET.CEL", "Settler_Run.flc"]


def rgb_sha(pixbuf):
    """SHA-256 of the picture's RGB bytes, rows without padding; an alpha channel must be opaque."""
    channels, stride, width = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_width()
    data = pixbuf.get_pixels()
    rgb = bytearray()
    for y in range(pixbuf.get_height()):
        row = data[y * stride : y * stride + width * channels]
        if channels == 4:
            assert set(row[3::4]) == {255}, "a FLIC picture is opaque"
            row = bytes(b for i, b in enumerate(row) if i % 4 != 3)
        rgb += row
    return hashlib.sha256(bytes(rgb)).hexdigest()


def time_at(ms):
    tv = GLib.TimeVal()
    tv.tv_sec, tv.tv_usec = ms // 1000, (ms % 1000) * 1000
    return tv


def walk(animation, shown):
    """(sha, delay) of the first `shown` pictures the iterator gives, advancing by each delay."""
    now = 1_000_000
    it = animation.get_iter(time_at(now))
    seen = []
    for _ in range(shown):
        delay = it.get_delay_time()
        seen.append((rgb_sha(it.get_pixbuf()), delay))
        if delay < 0:
            break
        now += delay
        it.advance(time_at(now))
    return seen


def expected_delay(speed):
    return max(speed, MIN_DELAY_MS)


def feed(data, step, loader_type=None):
    """A GdkPixbufLoader fed `step` bytes at a time; (loader, error message or None)."""
    loader = GdkPixbuf.PixbufLoader.new_with_type(loader_type) if loader_type else GdkPixbuf.PixbufLoader()
    try:
        for at in range(0, len(data), step):
            loader.write(data[at : at + step])
        loader.close()
        return loader, None
    except GLib.Error as e:
        return loader, e.message


class Fixtures:
    """Two writer-style files: a looping one and one played once."""

    W, H = 6, 4
    PICTURES = [
        ([(0, 0, 0), (250, 10, 10)], [1 if (x + y) % 2 else 0 for y in range(4) for x in range(6)]),
        ([(0, 0, 0), (10, 250, 10), (1, 2, 3)], [2 if x < 3 else 1 for y in range(4) for x in range(6)]),
        ([(9, 9, 250)], [0] * 24),
    ]

    @classmethod
    def sha(cls, i):
        return fx.rgb_sha(*cls.PICTURES[i])

    @classmethod
    def write(cls, folder, name, ring):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(fx.flc(cls.W, cls.H, cls.PICTURES, speed_ms=70, ring=ring))
        return path


class StaticAndAnimated(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_looping_file_walks_its_frames_and_the_ring_frame_with_its_delays(self):
        animation = GdkPixbuf.PixbufAnimation.new_from_file(Fixtures.write(self.tmp.name, "loop.flc", ring=True))
        self.assertEqual((animation.get_width(), animation.get_height()), (Fixtures.W, Fixtures.H))
        self.assertFalse(animation.is_static_image())
        expected = [Fixtures.sha(i) for i in (0, 1, 2, 0, 1, 2, 0)]
        self.assertEqual(walk(animation, 7), [(sha, 70) for sha in expected])

    def test_file_without_ring_frame_plays_once_and_stays_on_its_last_picture(self):
        animation = GdkPixbuf.PixbufAnimation.new_from_file(Fixtures.write(self.tmp.name, "once.flc", ring=False))
        self.assertEqual(walk(animation, 6), [(Fixtures.sha(0), 70), (Fixtures.sha(1), 70), (Fixtures.sha(2), -1)])

    def test_static_load_and_static_image_are_the_first_picture(self):
        path = Fixtures.write(self.tmp.name, "first.flc", ring=True)
        self.assertEqual(rgb_sha(GdkPixbuf.Pixbuf.new_from_file(path)), Fixtures.sha(0))
        self.assertEqual(rgb_sha(GdkPixbuf.PixbufAnimation.new_from_file(path).get_static_image()), Fixtures.sha(0))

    def test_a_viewer_back_after_a_long_while_goes_on_from_now(self):
        animation = GdkPixbuf.PixbufAnimation.new_from_file(Fixtures.write(self.tmp.name, "late.flc", ring=True))
        it = animation.get_iter(time_at(1000))
        self.assertTrue(it.advance(time_at(1000 + 3_600_000)))
        self.assertEqual(it.get_delay_time(), 70)

    def test_corpus_frames_delays_and_loop_match_the_expected_pictures(self):
        for name in CORPUS_SAMPLE:
            found = fx.corpus_expected(name)
            if not found:
                self.skipTest("corpus not found beside the checkout")
            path, e = found
            with self.subTest(name):
                animation = GdkPixbuf.PixbufAnimation.new_from_file(path)
                self.assertEqual((animation.get_width(), animation.get_height()), (e["width"], e["height"]))
                delay = expected_delay(e["speed"])
                if e["ring"] and e["frames"] > 1:
                    expected = [(sha, delay) for sha in e["loop_sha256"]]
                else:
                    expected = [(sha, delay) for sha in e["frames_sha256"]]
                    expected[-1] = (expected[-1][0], -1)
                self.assertEqual(walk(animation, len(expected)), expected)
                self.assertEqual(rgb_sha(GdkPixbuf.Pixbuf.new_from_file(path)), e["frames_sha256"][0])

    def test_a_flic_is_known_by_its_magic_without_its_extension(self):
        found = fx.corpus_expected("ANN2.FLI")
        data = fx.flc(Fixtures.W, Fixtures.H, Fixtures.PICTURES) if not found else fx.read(found[0])
        path = os.path.join(self.tmp.name, "animation")
        with open(path, "wb") as f:
            f.write(data)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.assertEqual(rgb_sha(pixbuf), found[1]["frames_sha256"][0] if found else Fixtures.sha(0))
        info = GdkPixbuf.Pixbuf.get_file_info(path)
        self.assertEqual(info[0].get_name(), "flic")


class Incremental(unittest.TestCase):
    def test_bytes_fed_a_few_at_a_time_give_the_same_pictures(self):
        data = fx.flc(Fixtures.W, Fixtures.H, Fixtures.PICTURES, speed_ms=70)
        for step in (1, 7, len(data)):
            with self.subTest(step=step):
                loader, error = feed(data, step)
                self.assertIsNone(error)
                self.assertEqual(rgb_sha(loader.get_pixbuf()), Fixtures.sha(0))
                self.assertEqual(walk(loader.get_animation(), 4), [(Fixtures.sha(i), 70) for i in (0, 1, 2, 0)])

    def test_corpus_file_fed_in_small_pieces(self):
        found = fx.corpus_expected("2422.flc")
        if not found:
            self.skipTest("corpus not found beside the checkout")
        path, e = found
        loader, error = feed(fx.read(path), 13)
        self.assertIsNone(error)
        shas = [sha for sha, _ in walk(loader.get_animation(), e["frames"])]
        self.assertEqual(shas, e["frames_sha256"])

    def test_damaged_file_gives_its_good_frames_and_the_reason(self):
        data = fx.flc(Fixtures.W, Fixtures.H, Fixtures.PICTURES, speed_ms=70, ring=False)
        cut = data[: len(data) - 10]  # inside the last frame's copy chunk
        loader, error = feed(cut, 5)
        self.assertIsNotNone(error)
        self.assertIn("FLIC file refused: frame record 2", error)
        self.assertIn("ends", error)
        self.assertEqual(walk(loader.get_animation(), 5), [(Fixtures.sha(0), 70), (Fixtures.sha(1), -1)])

    def test_size_asked_for_by_the_host_is_honoured(self):
        loader = GdkPixbuf.PixbufLoader()
        loader.set_size(3, 2)
        loader.write(fx.flc(Fixtures.W, Fixtures.H, Fixtures.PICTURES))
        loader.close()
        self.assertEqual((loader.get_pixbuf().get_width(), loader.get_pixbuf().get_height()), (3, 2))


class Colours(unittest.TestCase):
    """15-, 16- and 24-bit files: each pixel's channels widened to 8 bits."""

    W, H = 5, 3

    @classmethod
    def pictures(cls, layout):
        bits = sum(fx.LAYOUTS[layout][2])
        top = (1 << bits) - 1
        # The darkest and the brightest pixel first, then scattered values.
        return [[0, top] + [((k + 31 * seed) * 2654435761 >> 8) & top for k in range(2, cls.W * cls.H)] for seed in range(3)]

    def expected(self, layout):
        return [(fx.colour_rgb_sha(layout, self.pictures(layout)[i]), 70) for i in (0, 1, 2, 0, 1)]

    def test_each_layout_plays_its_pictures_around_the_loop(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        for layout in fx.LAYOUTS:
            with self.subTest(layout):
                path = os.path.join(tmp.name, layout + ".flc")
                with open(path, "wb") as f:
                    f.write(fx.colour_flc(layout, self.W, self.H, self.pictures(layout), speed_ms=70))
                animation = GdkPixbuf.PixbufAnimation.new_from_file(path)
                self.assertEqual((animation.get_width(), animation.get_height()), (self.W, self.H))
                self.assertEqual(walk(animation, 5), self.expected(layout))
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
                self.assertEqual(pixbuf.get_bits_per_sample(), 8)
                self.assertEqual(rgb_sha(pixbuf), self.expected(layout)[0][0])

    def test_each_layout_fed_a_few_bytes_at_a_time(self):
        for layout in fx.LAYOUTS:
            data = fx.colour_flc(layout, self.W, self.H, self.pictures(layout), speed_ms=70)
            for step in (1, 7):
                with self.subTest(layout=layout, step=step):
                    loader, error = feed(data, step)
                    self.assertIsNone(error)
                    self.assertEqual(rgb_sha(loader.get_pixbuf()), self.expected(layout)[0][0])
                    self.assertEqual(walk(loader.get_animation(), 5), self.expected(layout))


    def test_colour_animations_made_by_zoetrel_make_show_their_pictures(self):
        """`zoetrel make --depth` from PNG pictures whose colours each layout holds exactly."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        w, h = 9, 5
        for layout, depth in (("FLC15", 15), ("FLX16", 16), ("FLC24", 24)):
            with self.subTest(layout):
                levels = [[fx.widen(v, bits) for v in range(1 << bits)] for bits in fx.LAYOUTS[layout][2]]
                pictures, pngs = [], []
                for k in range(3):
                    rgb = bytes(
                        levels[c][(i * (7 + 2 * c) + 5 * k * (c + 1)) % len(levels[c])] for i in range(w * h) for c in range(3)
                    )
                    pictures.append(rgb)
                    pngs.append(os.path.join(tmp.name, f"{layout}-{k}.png"))
                    GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rgb), GdkPixbuf.Colorspace.RGB, False, 8, w, h, 3 * w).savev(
                        pngs[-1], "png", [], []
                    )
                out = os.path.join(tmp.name, layout + ".flc")
                subprocess.run([os.environ["ZOETREL"], "make", "--depth", str(depth), "--speed", "60", out, *pngs], check=True)
                expected = [(hashlib.sha256(pictures[i]).hexdigest(), 60) for i in (0, 1, 2, 0)]
                self.assertEqual(walk(GdkPixbuf.PixbufAnimation.new_from_file(out), 4), expected)


class Refusals(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_figlet_control_file_named_flc_is_refused_with_our_reason(self):
        path = os.path.join(self.tmp.name, "8859-2.flc")
        with open(path, "w") as f:
            f.write("flc2a\n# ISO Latin-2\nt \\xa1-\\xff \\xa1-\\xff\n" + "x" * 200)
        with self.assertRaises(GLib.Error) as caught:
            GdkPixbuf.PixbufAnimation.new_from_file(path)
        self.assertIn("FLIC file refused: not a FLIC file (magic", caught.exception.message)
        _, error = feed(fx.read(path), 3, "flic")
        self.assertIn("not a FLIC file", error)

    def test_broken_corpus_files_each_give_an_error_and_no_crash(self):
        names = fx.corpus_files("refused") + fx.corpus_files("ioerror")
        if not names:
            self.skipTest("corpus not found beside the checkout")
        for name in names:
            with self.subTest(name):
                data = fx.read(os.path.join(fx.CORPUS, name))
                _, error = feed(data, 64, "flic")
                self.assertIsNotNone(error)
                self.assertTrue(error.startswith("FLIC file refused: "), error)


class Thumbnailer(unittest.TestCase):
    """gdk-pixbuf-thumbnailer, as file managers run it, through our loader."""

    def thumbnail(self, path, size):
        out = os.path.join(self.tmp.name, "thumb.png")
        subprocess.run(["gdk-pixbuf-thumbnailer", "-s", str(size), path, out], check=True)
        return GdkPixbuf.Pixbuf.new_from_file(out)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_thumbnail_is_the_first_frame_and_that_frame_scaled(self):
        found = fx.corpus_expected("2422.flc")
        if not found:
            self.skipTest("corpus not found beside the checkout")
        path, e = found
        self.assertEqual(rgb_sha(self.thumbnail(path, 320)), e["frames_sha256"][0])
        small = self.thumbnail(path, 64)
        self.assertEqual((small.get_width(), small.get_height()), (64, 40))
        scaled = GdkPixbuf.Pixbuf.new_from_file(path).scale_simple(64, 40, GdkPixbuf.InterpType.BILINEAR)
        a, b = small.get_pixels(), scaled.get_pixels()
        self.assertLess(sum(abs(x - y) for x, y in zip(a, b)) / len(a), 4.0)


if __name__ == "__main__":
    unittest.main()
