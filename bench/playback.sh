#!/usr/bin/env bash
# Whole-command playback, each figure next to its bound:
# - full speed headless of every playable corpus file and of made test
#   files (640x480, 1280x720, a 16-bit 640x480): pinned to one core, on three cores and as
#   started (median of runs; time against one core's), and against FFmpeg's
#   single-threaded decode to bgr0 in the same placement; the least a
#   hand-over costs on one core and on two;
# - paced playback at the file's own speed (APACHE.FLI, the 1280x720 file):
#   process CPU against the machine's floor of two bare wake-ups per frame
#   at the same interval, and the wake-ups per frame (perf, when installed);
# - in a window at the file's own speed (APACHE.FLI, the 1280x720 file)
#   against ffplay under the same kind of Xvfb;
# - paced 70 fps headless and in an SDL window, the pacing error from the
#   trace's microseconds, and the peak memory of each run;
# - start-up of info and --version, beside an older build (BASELINE).
#   bench/playback.sh [FILE...]   (FILE... replaces the full-speed list)
# Environment: ZOETREL (the command), RUNS (runs of each, median kept, 5),
# PIXELS (full-speed pixels a run shows, 1e9), FULL_SPEED_ONLY (when set, stop
# after the full-speed table and the hand-over floor), PACED_SECONDS (20), FLOOR (the
# wake-up floor program), CORPUS (the corpus folder), BASELINE and
# BASELINE_LIBS (an older build's command and library folder).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${CORPUS:-$here/../shared/corpus}
zoetrel=${ZOETREL:-$here/build/bin/zoetrel}
runs=${RUNS:-5}
pixels=${PIXELS:-1000000000}
paced_seconds=${PACED_SECONDS:-20}
floor=${FLOOR:-$here/build/bench/zoetrel_wakeup_floor}

case "${1:-}" in -h|--help) sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
[ -x "$zoetrel" ] || { echo "playback.sh: $zoetrel: not built (make build)" >&2; exit 1; }
if [ $# -eq 0 ] && [ ! -e "$corpus/APACHE.FLI" ]; then echo "playback.sh: skipped: no corpus beside the checkout ($corpus)"; exit 0; fi
command -v /usr/bin/time >/dev/null || { echo "playback.sh: /usr/bin/time is missing (scripts/deps.sh)" >&2; exit 1; }
have() { command -v "$1" >/dev/null; }
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT

# Prints "wall_seconds cpu_seconds max_rss_kb" of one run of the command,
# started by the WRAP command words if any (which are not measured).
measure() {
  local report
  report=$(mktemp)
  "${wrap[@]}" /usr/bin/time -o "$report" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || { rm -f "$report"; echo "playback.sh: $* failed" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$report"
  rm -f "$report"
}
wrap=()

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The ratios of two lists of figures taken in the same rounds, the first
# over the second, a line each: a slow spell of the machine, which hits both
# runs of a round, cancels out.
ratios() {
  awk -v a="$1" -v b="$2" 'BEGIN { n = split(a, x, " "); split(b, y, " "); for (i = 1; i <= n; i++) print x[i] / y[i] }'
}
# "median lowest highest" of numbers a line each.
median_range() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f %.2f %.2f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# Wall seconds of one run of the command, to the microsecond.
seconds_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "playback.sh: $* failed" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v n=$(( end - start )) 'BEGIN { printf "%.6f\n", n / 1e9 }'
}

# The test files: FFmpeg's moving test picture (every row changes) at two
# sizes, and a box moving over a still 1280x720 background (an 80-row band).
make_test_file() {
  local name=$1 source=$2
  have ffmpeg || return 0
  ffmpeg -v error -y -f lavfi -i "$source" -frames:v 50 "$made/$name.gif" &&
    "$zoetrel" make "$made/$name.flc" "$made/$name.gif" >/dev/null 2>&1 && echo "$made/$name.flc"
}

playable() { "$zoetrel" play --headless --speed 0 --frames 2 "$1" >/dev/null 2>&1; }
area() { "$zoetrel" info "$1" | awk '/^size:/ { print $2 * $4 }'; }
frame_count() { "$zoetrel" info "$1" | awk '/^frames:/ { print $2 + 0 }'; }
speed_of() { "$zoetrel" info "$1" | awk '/^speed:/ { print $2 + 0 }'; }

files=("$@")
if [ $# -eq 0 ]; then
  for f in "$corpus"/*; do
    case "$f" in *.fli|*.FLI|*.flc|*.FLC|*.CEL|*.cel) playable "$f" && files+=("$f") ;; esac
  done
  for size in 640x480 1280x720; do
    t=$(make_test_file "t$size" "testsrc2=size=$size:rate=25") && [ -n "$t" ] && files+=("$t")
  done
  box=$(make_test_file box1280x720 "color=c=0x204060:s=1280x720:r=25,drawbox=x='mod(t*400\,1200)':y=300:w=80:h=80:color=red:t=fill")
fi
# A 16-bit file (RGB565) of FFmpeg's moving test picture at 640x480 in the
# same full-speed table, beside FFmpeg decoding it to bgr0.
make_colour_file() {
  have ffmpeg || return 0
  mkdir "$made/c16" && ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 50 "$made/c16/%03d.png" &&
    "$zoetrel" make --depth 16 "$made/c16_640x480.flc" "$made"/c16/*.png >/dev/null 2>&1 && echo "$made/c16_640x480.flc"
}
if [ $# -eq 0 ]; then c16=$(make_colour_file) && [ -n "$c16" ] && files+=("$c16"); fi

placements=("taskset -c 0" "taskset -c 0-2" "")
placement_names=("one core" "three cores" "as started")
echo "full speed, headless, median of $runs runs; time against one core's run of the same round (median, lowest"
echo "and highest of the rounds; bound 1.00), speed against FFmpeg's -threads 1 -filter_threads 1 to bgr0 in the"
echo "same placement (bound 3.0x)"
printf '%-34s %-11s %9s %9s %11s %10s %10s\n' file placement frames/s 'vs 1 core' 'its range' 'ffmpeg f/s' 'vs ffmpeg'
for f in "${files[@]}"; do
  frames=$(awk -v p="$pixels" -v a="$(area "$f")" 'BEGIN { n = int(p / (a > 0 ? a : 1)); print n < 200 ? 200 : (n > 50000 ? 50000 : n) }')
  per_loop=$(frame_count "$f")
  loops=$(( (frames + per_loop - 1) / (per_loop > 0 ? per_loop : 1) ))
  ffmpeg_frames=0
  if have ffprobe; then
    ffmpeg_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$f" 2>/dev/null || echo 0)
  fi
  # Placements and commands take turns, so a burst of other work on the
  # machine hits them all.
  declare -A took=()
  for _ in $(seq "$runs"); do
    for i in "${!placements[@]}"; do
      read -r -a place <<<"${placements[$i]}"
      took[z$i]+="$(seconds_of "${place[@]}" "$zoetrel" play --headless --speed 0 --loop --frames "$frames" "$f") "
      [ "${ffmpeg_frames:-0}" -gt 0 ] 2>/dev/null || continue
      took[f$i]+="$(seconds_of "${place[@]}" ffmpeg -v error -threads 1 -filter_threads 1 -stream_loop $(( loops - 1 )) -i "$f" \
                      -f rawvideo -pix_fmt bgr0 -y /dev/null) "
    done
  done
  for i in "${!placements[@]}"; do
    s=$(tr ' ' '\n' <<<"${took[z$i]}" | grep . | median)
    read -r ratio lowest highest < <(ratios "${took[z$i]}" "${took[z0]}" | median_range)
    ff="-"; vs="-"
    if [ -n "${took[f$i]:-}" ]; then
      fs=$(tr ' ' '\n' <<<"${took[f$i]}" | grep . | median)
      ff=$(awk -v n="$(( loops * ffmpeg_frames ))" -v s="$fs" 'BEGIN { printf "%.0f", n / s }')
      vs=$(awk -v n="$(( loops * ffmpeg_frames ))" -v s="$fs" -v m="$frames" -v z="$s" 'BEGIN { printf "%.2fx", (m / z) / (n / s) }')
    fi
    awk -v name="$(basename "$f")" -v place="${placement_names[$i]}" -v n="$frames" -v s="$s" -v r="$ratio" \
        -v range="$lowest-$highest" -v ff="$ff" -v vs="$vs" \
      'BEGIN { printf "%-34s %-11s %9.0f %9.2f %11s %10s %10s\n", name, place, n / s, r, range, ff, vs }'
  done
  unset took
done

# What a frame's hand-over costs at least in each placement: on one core the
# two threads take turns by two context switches a frame, which FFmpeg's one
# thread does not pay; on two cores they spin.
if [ -x "$floor" ]; then
  echo "hand-over floor: $(taskset -c 0 "$floor" --turns 100000); $(taskset -c 0,1 "$floor" --turns 100000)"
fi
[ -n "${FULL_SPEED_ONLY:-}" ] && exit 0

# Start-up: `info` and `--version`, 20 rounds of 20 runs each (median of
# the rounds), taking turns with the build BASELINE names (its libraries
# from BASELINE_LIBS) when given, and which window, font or dialog
# libraries each loads (none is the bound).
startup_round() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq 20); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v n=$(( end - start )) 'BEGIN { printf "%.6f\n", n / 20e9 }'
}
window_libraries() {
  LD_DEBUG=libs "$@" 2>&1 >/dev/null | sed -n 's/.*calling init: //p' | grep -i -E 'sdl|x11|xcb|freetype|fontconfig|qt6|gtk' |
    xargs -r -n1 basename | tr '\n' ' ' || true
}
sample=${files[0]}
[ -e "$corpus/APACHE.FLI" ] && sample=$corpus/APACHE.FLI
for what in "info $sample" "--version"; do
  read -r -a words <<<"$what"
  now_rounds=() before_rounds=()
  for _ in $(seq 20); do
    now_rounds+=("$(startup_round "$zoetrel" "${words[@]}")")
    [ -n "${BASELINE:-}" ] && before_rounds+=("$(LD_LIBRARY_PATH=${BASELINE_LIBS:-} startup_round "$BASELINE" "${words[@]}")")
  done
  now=$(printf '%s\n' "${now_rounds[@]}" | median)
  libs=$(window_libraries "$zoetrel" "${words[@]}")
  line=$(awk -v w="${words[0]}" -v t="$now" -v l="${libs:-none}" 'BEGIN { printf "start-up of %s: %.2f ms, window/font libraries loaded: %s (bound none)", w, 1000 * t, l }')
  if [ -n "${BASELINE:-}" ]; then
    before=$(printf '%s\n' "${before_rounds[@]}" | median)
    line+=$(awk -v a="$before" -v b="$now" 'BEGIN { printf "; baseline %.2f ms = %.2fx faster now (bound 2x for info)", 1000 * a, a / b }')
  fi
  echo "$line"
done

# `make` quantising true-colour pictures (the 16-bit file's 640x480 PNGs):
# process CPU against wall time as started, and as started against pinned
# to one core (median of runs taken in turns).
make_against_one_core() {
  local pngs=("$made"/c16/*.png) out=$made/made.flc walls=() cpus=() pinned=()
  [ -e "${pngs[0]}" ] || { echo "make: not measured (no test pictures: FFmpeg missing)"; return 0; }
  for _ in $(seq "$runs"); do
    read -r wall cpu _ < <(measure "$zoetrel" make --force "$out" "${pngs[@]}")
    walls+=("$wall") cpus+=("$cpu")
    pinned+=("$(measure taskset -c 0 "$zoetrel" make --force "$out" "${pngs[@]}" | cut -d' ' -f1)")
  done
  rm -f "$out"
  local share against
  share=$(ratios "${cpus[*]}" "${walls[*]}" | median)
  against=$(ratios "${walls[*]}" "${pinned[*]}" | median)
  awk -v n="${#pngs[@]}" -v w="$(printf '%s\n' "${walls[@]}" | median)" -v p="$(printf '%s\n' "${pinned[@]}" | median)" \
      -v s="$share" -v a="$against" 'BEGIN {
    printf "make of %d true-colour 640x480 PNGs as started: %.2f s, CPU/wall %.2f (bound 1.2); pinned to one core %.2f s, as started/pinned %.2f (bound 1.00)\n", n, w, s, p, a
  }'
}
[ -n "${c16:-}" ] && make_against_one_core

# Process CPU (task-clock) and context switches of one run, by perf when
# it is installed, else CPU from /usr/bin/time (hundredths of a second).
cpu_and_switches() {
  if have perf && perf stat -x, -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -e task-clock,context-switches "$@" 2>&1 >/dev/null |
      awk -F, '$3 == "task-clock" || $3 ~ /^task-clock/ { c = $1 / 1000 } $3 ~ /context-switches/ { w = $1 } END { printf "%.4f %s\n", c, w }'
  else
    echo "$(measure "$@" | cut -d' ' -f2) -"
  fi
}

# Paced at the file's own speed against the floor at that interval. The
# start-up (a run of one frame) is taken off, as the floor has none.
paced_own_speed() {
  local f=$1 bound=$2 ms frames cpu switches start _ floor_share
  ms=$(speed_of "$f")
  frames=$(( paced_seconds * 1000 / ms ))
  read -r start _ < <(cpu_and_switches "$zoetrel" play --headless --frames 1 "$f")
  read -r cpu switches < <(cpu_and_switches "$zoetrel" play --headless --loop --frames "$frames" "$f")
  floor_share="-"
  [ -x "$floor" ] && floor_share=$("$floor" "$frames" "$ms" | sed -n 's/.* = \([0-9.]*\)% of a core/\1/p')
  awk -v name="$(basename "$f")" -v ms="$ms" -v n="$frames" -v c="$cpu" -v s="$start" -v w="$switches" -v fl="$floor_share" -v b="$bound" 'BEGIN {
    share = 100 * (c - s) / ((n - 1) * ms / 1000)
    printf "paced %s at its %d ms: %.3f%% of a core after start-up, floor %s%%", name, ms, share, fl
    if (fl != "-" && fl > 0) printf " = %.2fx the floor (bound %s)", share / fl, b
    if (w != "-") printf "; %.2f context switches per frame (bound 2)", w / n
    printf "\n"
  }'
}
[ -e "$corpus/APACHE.FLI" ] && paced_own_speed "$corpus/APACHE.FLI" 1.3x
[ -n "${box:-}" ] && paced_own_speed "$box" 2x
for f in "${files[@]}"; do case "$f" in */t1280x720.flc) paced_own_speed "$f" "none: every row changes" ;; esac; done

file=$corpus/APACHE.FLI
[ -e "$file" ] || file=${files[0]}
paced_frames=$(( paced_seconds * 1000 / 14 + 1 ))
read -r paced_wall paced_cpu paced_rss < <(measure "$zoetrel" play --headless --speed 14 --loop --frames "$paced_frames" "$file")
# The same in an SDL window on a virtual display, when there is one to start.
window_line="paced 70 fps in an SDL window under Xvfb: not measured (no xvfb-run)"
if have xvfb-run; then
  wrap=(xvfb-run -a -s "-screen 0 1024x768x24")
  read -r window_wall window_cpu _ < <(measure "$zoetrel" play --speed 14 --loop --frames "$paced_frames" "$file")
  wrap=()
  window_line=$(awk -v w="$window_wall" -v c="$window_cpu" \
      'BEGIN { printf "paced 70 fps in an SDL window under Xvfb: %.2f s CPU over %.2f s = %.2f%% of a core  (bound 1.5%%)", c, w, 100 * c / w }')
fi

# In a window at the file's own speed against ffplay showing the same file
# for the same time, each in its own Xvfb of the same screen: process CPU
# against wall time, and the share of ffplay's.
window_against_ffplay() {
  local f=$1 bound=$2 ms frames loops ours theirs
  have ffplay && have xvfb-run || { echo "window against ffplay: not measured (no ffplay or xvfb-run)"; return 0; }
  ms=$(speed_of "$f")
  frames=$(( paced_seconds * 1000 / ms ))
  loops=$(( frames / $(frame_count "$f") + 1 ))
  wrap=(xvfb-run -a -s "-screen 0 1920x1080x24")
  ours=$(measure "$zoetrel" play --loop --frames "$frames" "$f")
  theirs=$(measure ffplay -v error -an -autoexit -loop "$loops" "$f")
  wrap=()
  awk -v name="$(basename "$f")" -v ms="$ms" -v o="$ours" -v t="$theirs" -v b="$bound" 'BEGIN {
    split(o, a, " "); split(t, f, " ")
    share = a[2] / a[1]; ff = f[2] / f[1]
    printf "in a window at its %d ms, %s: %.2f%% of a core, ffplay %.2f%% = 1/%.1f of ffplay (bound 1/%s)\n", ms, name, 100 * share, 100 * ff, ff / share, b
  }'
}
[ -e "$corpus/APACHE.FLI" ] && window_against_ffplay "$corpus/APACHE.FLI" 8
for f in "${files[@]}"; do case "$f" in */t1280x720.flc) window_against_ffplay "$f" 15 ;; esac; done

# The least two threads handing a frame over cost this machine, for scale.
floor_line="two bare wake-ups per frame at 70 fps: not measured ($floor not built)"
[ -x "$floor" ] && floor_line=$("$floor" "$paced_frames")

# Each frame's distance from the schedule the first frame starts: median
# and 99th percentile in milliseconds.
pacing() {
  "$zoetrel" play --headless --speed 14 --loop --frames "$paced_frames" --trace "$file" |
    sed -n 's/.*"event":"frame".*"us":\([0-9]*\).*/\1/p' |
    awk 'NR == 1 { first = $1 } { d = $1 - first - (NR - 1) * 14000; print (d < 0 ? -d : d) / 1000 }' |
    sort -n | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", v[int((NR + 1) / 2)], v[int(NR * 0.99 + 0.5)] }'
}
read -r pacing_median pacing_p99 < <(pacing)
read -r _ _ full_rss < <(measure "$zoetrel" play --headless --speed 0 --loop --frames 20000 "$file")

awk -v pw="$paced_wall" -v pc="$paced_cpu" -v pm="$pacing_median" -v pp="$pacing_p99" -v r1="$full_rss" -v r3="$paced_rss" \
    -v name="$(basename "$file")" -v window="$window_line" -v floor="$floor_line" 'BEGIN {
  printf "%s paced 70 fps: %.2f s CPU over %.2f s = %.2f%% of a core  (bound 0.5%%)\n", name, pc, pw, 100 * pc / pw
  print "  floor of this machine: " floor
  print window
  printf "paced pacing error: median %.3f ms (bound 0.5), 99th percentile %.3f ms (bound 1)\n", pm, pp
  printf "peak memory (max RSS): full speed %d KB, paced %d KB\n", r1, r3
}'
