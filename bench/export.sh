#!/usr/bin/env bash
# zoetrel export against FFmpeg: for each FILE the size and time of our GIF
# and WebP, of `ffmpeg -i FILE X.gif` and of FFmpeg with palettegen and
# paletteuse, and how many of each file's frames FFmpeg decodes back to the
# first export's exact pictures (ours: all of them). Then PNG export's
# frames per second, fast (the default) and --smallest.
#   bench/export.sh [FILE...]   (default: a few corpus files)
# Environment: ZOETREL (the command), RUNS (runs of each, best kept, 3).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=$here/../shared/corpus
zoetrel=${ZOETREL:-$here/build/bin/zoetrel}
runs=${RUNS:-3}
case "${1:-}" in -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
[ -x "$zoetrel" ] || { echo "export.sh: $zoetrel: not built (make build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "export.sh: ffmpeg is missing (scripts/deps.sh)" >&2; exit 1; }
if [ $# -eq 0 ]; then
  [ -d "$corpus" ] || { echo "export.sh: skipped: no corpus beside the checkout"; exit 0; }
  set -- "$corpus/APACHE.FLI" "$corpus/a.fli" "$corpus/Settler_Run.flc" "$corpus/EOS_TEST.FLC"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The best wall time of RUNS runs of the command, in seconds.
best() {
  local fastest=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" "$work/out.gif" "$work/out.webp"
    local start end took
    start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc -l)" = 1 ]; then fastest=$took; fi
  done
  printf '%.3f' "$fastest"
}

# "E of N": of the N frames FFmpeg decodes from a GIF, E equal the picture
# our player shows at that place.
exact() {
  local gif=$1 size=$2 count=0 i=0 ours
  ffmpeg -v error -i "$gif" -f rawvideo -pix_fmt rgb24 -fps_mode passthrough "$work/frames.rgb"
  split -b "$size" -d -a 5 "$work/frames.rgb" "$work/frame-"
  for f in "$work"/frame-*; do
    ours=$work/ours/$(printf %05d $i)
    [ -e "$ours" ] && [ "$(sha256sum <"$f")" = "$(sha256sum <"$ours")" ] && count=$((count + 1))
    i=$((i + 1))
  done
  rm -f "$work"/frame-* "$work/frames.rgb"
  echo "$count of $i"
}

echo "| file | frames | zoetrel GIF | zoetrel WebP | ffmpeg GIF | ffmpeg GIF, palettegen | exact frames (zoetrel / ffmpeg / palettegen) |"
echo "|---|---|---|---|---|---|---|"
for file in "$@"; do
  name=$(basename "$file")
  IFS=x read -r width height < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$file")
  size=$((width * height * 3))
  # Our pictures, as RGB, for the exactness column.
  rm -rf "$work/ours" && mkdir -p "$work/ours"
  "$zoetrel" export "$file" "$work/png" --force >/dev/null
  i=0
  for png in "$work"/png/frame-*.png; do
    ffmpeg -v error -i "$png" -f rawvideo -pix_fmt rgb24 "$work/ours/$(printf %05d $i)"; i=$((i + 1))
  done
  rm -rf "$work/png"
  t_gif=$(best "$zoetrel" export "$file" "$work/out.gif")
  "$zoetrel" export "$file" "$work/z.gif" >/dev/null; s_gif=$(stat -c %s "$work/z.gif")
  t_webp=$(best "$zoetrel" export "$file" "$work/out.webp")
  "$zoetrel" export "$file" "$work/z.webp" >/dev/null; s_webp=$(stat -c %s "$work/z.webp")
  t_ff=$(best ffmpeg -v error -y -i "$file" "$work/out.gif")
  ffmpeg -v error -y -i "$file" "$work/f.gif"; s_ff=$(stat -c %s "$work/f.gif")
  chain='split[a][b];[a]palettegen[p];[b][p]paletteuse'
  t_pg=$(best ffmpeg -v error -y -i "$file" -vf "$chain" "$work/out.gif")
  ffmpeg -v error -y -i "$file" -vf "$chain" "$work/p.gif"; s_pg=$(stat -c %s "$work/p.gif")
  echo "| $name ($width × $height) | $i | $s_gif B, ${t_gif} s | $s_webp B, ${t_webp} s | $s_ff B, ${t_ff} s | $s_pg B, ${t_pg} s |" \
       "$(exact "$work/z.gif" "$size") / $(exact "$work/f.gif" "$size") / $(exact "$work/p.gif" "$size") |"
  rm -f "$work"/z.* "$work"/f.gif "$work"/p.gif
done

echo
echo "| PNG export | frames/s, fast (default) | frames/s, --smallest | bytes, fast / --smallest |"
echo "|---|---|---|---|"
for file in "$@"; do
  frames=$("$zoetrel" info "$file" | sed -n 's/^frames: *\([0-9]*\).*/\1/p')
  t_fast=$(best "$zoetrel" export "$file" "$work/out")
  "$zoetrel" export "$file" "$work/fast" >/dev/null
  t_small=$(best "$zoetrel" export --smallest "$file" "$work/out")
  "$zoetrel" export --smallest "$file" "$work/small" >/dev/null
  echo "| $(basename "$file") | $(echo "$frames / $t_fast" | bc) | $(echo "$frames / $t_small" | bc) |" \
       "$(du -sb "$work/fast" | cut -f1) / $(du -sb "$work/small" | cut -f1) |"
  rm -rf "$work/fast" "$work/small"
done
