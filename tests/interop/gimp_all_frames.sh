#!/usr/bin/env bash
# A measurement, not a test: every frame GIMP's FLI loader shows for the
# FLIC files given, against FFmpeg's frames of a reference file (for FILE,
# REF_DIR/FILE's name; FFmpeg decodes our default output as we do). GIMP's
# batch loader reads first frames only, so this runs GIMP's user interface
# under Xvfb and has xdotool press OK on each frame-range dialog; a load
# whose key comes too early is cancelled and reported as not loaded.
#
#   gimp_all_frames.sh REF_DIR FILE...
# Needs gimp, xvfb, xdotool, ffmpeg, python3-pil.
set -euo pipefail
ref=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/load.scm" <<'SCM'
(define (all-frames in prefix)
  (let* ((image (car (file-fli-load RUN-INTERACTIVE in in)))
         (n (car (gimp-image-get-layers image)))
         (layers (cadr (gimp-image-get-layers image))))
    (gimp-image-convert-rgb image)
    (let loop ((i 0))
      (if (< i n)
          (begin (file-png-save-defaults 1 image (vector-ref layers i) (string-append prefix (number->string i) ".png") "x")
                 (loop (+ i 1)))))))
SCM
commands=()
n=0
for file in "$@"; do
  commands+=(-b "(begin (load \"$work/load.scm\") (all-frames \"$(realpath "$file")\" \"$work/$n.\"))")
  n=$((n + 1))
done
cat > "$work/press.sh" <<'SH'
while true; do
  for w in $(xdotool search --name 'Load framestack' 2>/dev/null); do
    sleep 0.3; xdotool windowactivate --sync "$w" >/dev/null 2>&1; xdotool key --window "$w" alt+o >/dev/null 2>&1
  done
  sleep 0.2
done
SH
printf '%q ' gimp -n -d -f "${commands[@]}" -b '(gimp-quit 0)' > "$work/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c "sh '$work/press.sh' & p=\$!; sh '$work/run.sh' >/dev/null 2>&1; kill \$p" || true
/usr/bin/python3 - "$work" "$ref" "$@" <<'PY'
import glob, os, struct, subprocess, sys
from PIL import Image
work, ref, files = sys.argv[1], sys.argv[2], sys.argv[3:]
print("| file | frames | GIMP frames | wrong |\n|---|---|---|---|")
for n, path in enumerate(files):
    name = os.path.basename(path)
    count, w, h = struct.unpack_from("<HHH", open(path, "rb").read(12), 6)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(ref, name), "-f", "rawvideo", "-pix_fmt", "rgb24",
                          "-fps_mode", "passthrough", "-"], capture_output=True).stdout
    expected = [raw[i:i + w * h * 3] for i in range(0, w * h * 3 * count, w * h * 3)]
    # GIMP stacks the first frame at the bottom; FLI colours compared in their 6 bits.
    layers = sorted(glob.glob(os.path.join(work, "%d.*.png" % n)), key=lambda p: -int(p.rsplit(".", 2)[1]))
    shown = [Image.open(p).convert("RGB").tobytes() for p in layers]
    six = (lambda b: bytes(v >> 2 for v in b)) if name.lower().endswith(".fli") else (lambda b: b)
    wrong = sum(1 for i in range(count) if i >= len(shown) or six(shown[i]) != six(expected[i]))
    print("| %s | %d | %s | %d |" % (path, count, len(shown) or "not loaded", wrong))
PY
