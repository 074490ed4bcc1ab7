#!/usr/bin/env bash
# A measurement, not a test: bytes of GIMP's FLI export against our FLI and
# FLC of the same frames. Each FILE's frames are exported as indexed PNGs,
# GIMP (batch mode) stacks them as layers of one image, first frame at the
# bottom, and saves it with file-fli-save; GIMP writes no ring frame, so our
# files are made with --no-loop-frame. "same" says whether GIMP's file
# decodes (with our reader) to the exported pictures, compared in 6-bit
# colour; "ffprobe" is the frame count FFmpeg reads from GIMP's file.
# GIMP's FLI export writes FLC (8-bit palette) unless the size is 320x200,
# so its kind is shown.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: gimp_export_sizes.sh [--zoetrel PATH] [FILE...]

Prints a Markdown table: file, frames, GIMP .fli bytes and the kind it holds, our .fli and .flc bytes
(no ring frame, as GIMP writes none), ours/GIMP, FFmpeg's frame count of GIMP's
file and whether GIMP's file holds the same pictures. Without FILE it measures
the well-formed files of /work/shared/corpus (ZOETREL_CORPUS overrides) and
the bundled sample made by `zoetrel make --demo` as FLI and FLC.
PATH defaults to build/bin/zoetrel. Needs gimp-console-2.10, ffprobe and
python3 with PIL (for the "same" column). Skips, exit 0, without GIMP.
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
zoetrel=$root/build/bin/zoetrel
files=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --zoetrel) zoetrel=$2; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done

gimp=$(command -v gimp-console-2.10 || command -v gimp-console || true)
if [[ -z $gimp ]]; then
  echo "gimp_export_sizes.sh: skipped, gimp-console is not installed"
  exit 0
fi
[[ -x $zoetrel ]] || { echo "gimp_export_sizes.sh: $zoetrel: not built (run make)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

default_files() {
  local corpus=${ZOETREL_CORPUS:-/work/shared/corpus}
  if [[ -d $corpus/expected ]]; then
    grep -l '"open": *"ok"' "$corpus"/expected/*.json | sed 's/\.json$//; s#/expected/#/#'
  else
    echo "gimp_export_sizes.sh: note: no corpus at $corpus" >&2
  fi
  "$zoetrel" make --demo "$work/demo.fli" >/dev/null && echo "$work/demo.fli"
  "$zoetrel" make --demo "$work/demo.flc" >/dev/null && echo "$work/demo.flc"
}
[[ ${#files[@]} -gt 0 ]] || mapfile -t files < <(default_files)

cat > "$work/save.scm" <<'SCM'
(define (fli-of-frames out files)
  (let ((image (car (file-png-load RUN-NONINTERACTIVE (car files) (car files)))))
    (for-each (lambda (f)
                (gimp-image-insert-layer image (car (gimp-file-load-layer RUN-NONINTERACTIVE image f)) 0 0))
              (cdr files))
    ; to-frame is one past the last frame saved
    (file-fli-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image))
                   out out 0 (length files))))
SCM

# One GIMP run for all files: its start-up costs more than most saves.
commands=()
for n in "${!files[@]}"; do
  dir=$work/$n
  mkdir -p "$dir"
  nice -n 10 "$zoetrel" export "${files[$n]}" "$dir/frames" >/dev/null
  frames=$(printf '"%s" ' "$dir"/frames/*.png)
  commands+=(-b "(begin (load \"$work/save.scm\") (fli-of-frames \"$dir/gimp.fli\" (list $frames)))")
  nice -n 10 "$zoetrel" make --no-loop-frame "$dir/ours.fli" "$dir"/frames/*.png >/dev/null
  nice -n 10 "$zoetrel" make --no-loop-frame "$dir/ours.flc" "$dir"/frames/*.png >/dev/null
done
nice -n 10 "$gimp" -i -b '(gimp-message-set-handler CONSOLE)' "${commands[@]}" -b '(gimp-quit 0)' \
  >"$work/gimp.log" 2>&1 || true

same_pictures() {  # DIR: yes when GIMP's file decodes to the exported frames
  local dir=$1
  [[ -f $dir/gimp.fli ]] && "$zoetrel" export "$dir/gimp.fli" "$dir/back" >/dev/null 2>&1 || { echo "no decode"; return; }
  /usr/bin/python3 - "$dir/frames" "$dir/back" <<'PY' 2>/dev/null || echo "?"
import glob, sys
from PIL import Image
def pictures(d):
    return [bytes(v >> 2 for v in Image.open(p).convert("RGB").tobytes()) for p in sorted(glob.glob(d + "/*.png"))]
a, b = pictures(sys.argv[1]), pictures(sys.argv[2])
wrong = sum(1 for x, y in zip(a, b) if x != y) + abs(len(a) - len(b))
print("yes" if wrong == 0 else "%d of %d differ" % (wrong, len(a)))
PY
}

size() { [[ -f $1 ]] && stat -c %s "$1" || echo "-"; }
echo "| file | frames | GIMP .fli | GIMP kind | our .fli | our .flc | .fli ours/GIMP | .flc ours/GIMP | ffprobe frames | same |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in "${!files[@]}"; do
  dir=$work/$n
  count=$(ls "$dir"/frames | wc -l)
  g=$(size "$dir/gimp.fli"); f=$(size "$dir/ours.fli"); c=$(size "$dir/ours.flc")
  ratio() { [[ $g != - && $1 != - ]] && awk -v a="$1" -v b="$g" 'BEGIN { printf "%.3f", a / b }' || echo "-"; }
  kind=$("$zoetrel" info "$dir/gimp.fli" 2>/dev/null | awk '$1 == "format:" { print $2 }')
  probed=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$dir/gimp.fli" 2>/dev/null || echo "error")
  echo "| $(basename "${files[$n]}") | $count | $g | ${kind:--} | $f | $c | $(ratio "$f") | $(ratio "$c") | ${probed:--} | $(same_pictures "$dir") |"
done
