#!/usr/bin/python3
"""Bytes per file for the size table: the original, our FLC and FLI of its
pictures, what an older flic_reencode wrote in the original's kind, and the
GIF and APNG that ffmpeg makes of the same frames (an APNG in 24-bit
colour where the palette changes, which APNG cannot hold).

    size_table.py NEW_REENCODE [--old OLD_REENCODE] FILE...
"""
import os
import subprocess
import sys
import tempfile


def size_or_none(command, out):
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.getsize(out) if result.returncode == 0 and os.path.exists(out) else None


def main():
    args = sys.argv[1:]
    new = args.pop(0)
    old = None
    if args and args[0] == "--old":
        old = args[1]
        args = args[2:]
    columns = ["original", ".flc", ".fli", "today", "GIF", "APNG"]
    totals = {c: 0 for c in columns}
    print("| file | " + " | ".join(columns) + " | best FLIC / original | vs today |")
    print("|---" * (len(columns) + 3) + "|")
    with tempfile.TemporaryDirectory() as scratch:
        for path in args:
            out = os.path.join(scratch, "out")
            kind = "--fli" if open(path, "rb").read(6)[4:6] == b"\x11\xaf" else "--flc"
            sizes = {"original": os.path.getsize(path)}
            sizes[".flc"] = size_or_none([new, path, out + ".flc", "--flc"], out + ".flc")
            sizes[".fli"] = size_or_none([new, path, out + ".fli", "--fli"], out + ".fli")
            if sizes[".flc"] is None:
                continue  # refused by our reader: not an animation
            sizes["today"] = size_or_none([old, path, out + ".old", kind], out + ".old") if old else None
            sizes["GIF"] = size_or_none(["ffmpeg", "-v", "error", "-y", "-i", path, out + ".gif"], out + ".gif")
            apng = ["ffmpeg", "-v", "error", "-y", "-i", path, "-f", "apng", "-plays", "0"]
            # APNG keeps one palette: palette animation goes to 24-bit colour.
            sizes["APNG"] = (size_or_none(apng + [out + ".apng"], out + ".apng")
                             or size_or_none(apng + ["-pix_fmt", "rgb24", out + ".apng"], out + ".apng"))
            same_kind = sizes[".fli" if kind == "--fli" else ".flc"]
            for c in columns:
                totals[c] += sizes[c] or 0
            cells = [str(sizes[c]) if sizes[c] is not None else "-" for c in columns]
            ratio = "%.3f" % (same_kind / sizes["original"])
            today = "%+.1f %%" % (100.0 * (same_kind / sizes["today"] - 1)) if sizes["today"] else "-"
            print("| %s | %s | %s | %s |" % (os.path.basename(path), " | ".join(cells), ratio, today))
    print("| all | " + " | ".join(str(totals[c]) for c in columns) + " | | |")


if __name__ == "__main__":
    main()
