"""What the desktop is given without a desktop: `zoetrel thumbnail` as the
thumbnailer entry runs it, the entries' own lines, and the MIME type that
`xdg-mime` (GNOME's way, through GIO) gives FLIC files, with and without
their extension, once the project's MIME XML is in the database."""
import configparser
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

import flicfixture as fx  # noqa: E402

ZOETREL = os.environ["ZOETREL"]
DATA = os.environ["ZOETREL_DATA"]
BLACK = [(0, 0, 0)]


def rgb_of(png):
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(png)
    data, stride, row = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_width() * 3
    return pixbuf.get_width(), pixbuf.get_height(), b"".join(data[y * stride : y * stride + row] for y in range(pixbuf.get_height()))


def entry(name, group):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(DATA, name))
    return parser[group]


class ThumbnailCommand(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def write(self, name, width, height, pictures, ring=True):
        with open(self.path(name), "wb") as f:
            f.write(fx.flc(width, height, pictures, ring=ring))
        return self.path(name)

    def run_thumbnail(self, *args):
        return subprocess.run([ZOETREL, "thumbnail", *args], capture_output=True, text=True)

    def test_the_first_frame_that_is_not_black_scaled_with_its_aspect(self):
        # 8 x 4: black, then left half red and right half blue, then white.
        pixels = [1 if x < 4 else 2 for y in range(4) for x in range(8)]
        colours = [(0, 0, 0), (200, 0, 0), (0, 0, 200)]
        src = self.write("a.flc", 8, 4, [(BLACK, [0] * 32), (colours, pixels), ([(255, 255, 255)], [0] * 32)])
        self.assertEqual(self.run_thumbnail("-s", "4", src, self.path("t.png")).returncode, 0)
        width, height, rgb = rgb_of(self.path("t.png"))
        self.assertEqual((width, height), (4, 2))
        self.assertEqual(rgb, bytes([200, 0, 0] * 2 + [0, 0, 200] * 2) * 2)

    def test_a_picture_smaller_than_the_size_keeps_its_own(self):
        pixels = list(range(12))
        colours = [(i * 20, 255 - i * 20, i) for i in range(12)]
        src = self.write("small.flc", 4, 3, [(colours, pixels)], ring=False)
        self.assertEqual(self.run_thumbnail("--size=256", src, self.path("t.png")).returncode, 0)
        self.assertEqual(rgb_of(self.path("t.png")), (4, 3, b"".join(bytes(colours[i]) for i in pixels)))

    def test_wholly_black_file_gives_its_first_frame(self):
        src = self.write("black.flc", 5, 5, [(BLACK, [0] * 25)] * 2)
        self.assertEqual(self.run_thumbnail("-s", "128", src, self.path("t.png")).returncode, 0)
        self.assertEqual(rgb_of(self.path("t.png")), (5, 5, bytes(75)))

    def test_corpus_file_thumbnail_is_its_first_frame_within_the_square(self):
        found = fx.corpus_expected("hopper.fli")
        if not found:
            self.skipTest("corpus not found beside the checkout")
        path, e = found
        self.assertEqual(self.run_thumbnail("-s", "128", path, self.path("h.png")).returncode, 0)
        width, height, rgb = rgb_of(self.path("h.png"))
        self.assertEqual((width, height), (128, 128))
        self.assertEqual(hashlib.sha256(rgb).hexdigest(), e["frames_sha256"][0])

    def test_failures_name_the_file_and_write_nothing(self):
        with open(self.path("figlet.flc"), "w") as f:
            f.write("flc2a\nt A B\n" + "#" * 200)
        damaged = fx.flc(4, 4, [(BLACK, [0] * 16)])[:150]
        with open(self.path("cut.flc"), "wb") as f:
            f.write(damaged)
        cases = [
            (["figlet.flc"], 1, "figlet.flc: not a FLIC file"),
            (["missing.flc"], 1, "missing.flc: "),
            (["cut.flc"], 1, "cut.flc: frame record 0"),
        ]
        for inputs, code, said in cases:
            with self.subTest(inputs[0]):
                result = self.run_thumbnail(self.path(inputs[0]), self.path("out.png"))
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertTrue(result.stderr.startswith("zoetrel thumbnail: "), result.stderr)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_usage(self):
        src = self.write("u.flc", 2, 2, [(BLACK, [0] * 4)])
        for args, code in [(["--help"], 0), ([src], 2), (["-s", "0", src, "o.png"], 2), (["-s", "x", src, "o.png"], 2)]:
            with self.subTest(args=args):
                self.assertEqual(self.run_thumbnail(*args).returncode, code)


class DesktopEntries(unittest.TestCase):
    def test_thumbnailer_runs_the_command_for_flic_files(self):
        thumbnailer = entry("zoetrel.thumbnailer", "Thumbnailer Entry")
        self.assertEqual(thumbnailer["Exec"], "zoetrel thumbnail -s %s %i %o")
        self.assertEqual(thumbnailer["MimeType"], "video/x-flic;")

    def test_thumbnailer_entry_works_as_a_file_manager_runs_it(self):
        exec_line = entry("zoetrel.thumbnailer", "Thumbnailer Entry")["Exec"].split()
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in.flc")
            with open(src, "wb") as f:
                f.write(fx.flc(300, 150, [([(0, 0, 0), (90, 90, 90)], [1] * 45000)]))
            out = os.path.join(tmp, "out.png")
            args = [{"%s": "64", "%i": src, "%o": out}.get(a, a) for a in exec_line]
            subprocess.run([ZOETREL] + args[1:], check=True)
            self.assertEqual(rgb_of(out)[:2], (64, 32))

    def test_desktop_entry_plays_flic_files(self):
        desktop = entry("zoetrel.desktop", "Desktop Entry")
        self.assertEqual(desktop["Exec"], "zoetrel play %f")
        self.assertEqual(desktop["MimeType"], "video/x-flic;")
        self.assertEqual(desktop["Icon"], "zoetrel")
        self.assertTrue(os.path.exists(os.path.join(DATA, "zoetrel.svg")))

    @unittest.skipUnless(shutil.which("desktop-file-validate"), "desktop-file-utils not installed")
    def test_desktop_entry_is_valid(self):
        result = subprocess.run(["desktop-file-validate", os.path.join(DATA, "zoetrel.desktop")], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""))


@unittest.skipUnless(shutil.which("xdg-mime") and shutil.which("update-mime-database"), "xdg-utils not installed")
class MimeType(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        packages = os.path.join(cls.home.name, "mime", "packages")
        os.makedirs(packages)
        shutil.copy(os.path.join(DATA, "zoetrel.xml"), packages)
        subprocess.run(["update-mime-database", os.path.join(cls.home.name, "mime")], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def query(self, path, with_ours=True):
        env = dict(os.environ, XDG_CURRENT_DESKTOP="GNOME", XDG_DATA_HOME=self.home.name if with_ours else "/nonexistent")
        result = subprocess.run(["xdg-mime", "query", "filetype", path], env=env, capture_output=True, text=True)
        return result.stdout.strip()

    def test_flic_files_by_extension_and_by_magic_alone(self):
        with tempfile.TemporaryDirectory() as tmp:
            fli = bytearray(fx.flc(2, 2, [(BLACK, [0] * 4)]))
            fli[4:6] = b"\x11\xaf"
            for name, data in [("a.flc", fx.flc(2, 2, [(BLACK, [0] * 4)])), ("b.CEL", bytes(fli)),
                               ("noextension", fx.flc(2, 2, [(BLACK, [0] * 4)])), ("fli-noextension", bytes(fli))]:
                path = os.path.join(tmp, name)
                with open(path, "wb") as f:
                    f.write(data)
                with self.subTest(name):
                    self.assertEqual(self.query(path), "video/x-flic")
            self.assertNotEqual(self.query(os.path.join(tmp, "noextension"), with_ours=False), "video/x-flic",
                                "the stock database does not know a FLIC by its magic: this test would prove nothing")


if __name__ == "__main__":
    unittest.main()
