#!/usr/bin/env bash
# Full-speed headless playback pinned to one core and started normally
# (frames/s each, and how much slower the normal start is), the process CPU
# of paced playback at 70 fps, its pacing error against the ideal schedule
# (from the trace's microseconds), and the peak memory of each run.
#   bench/playback.sh [FILE]   (FILE defaults to the corpus's APACHE.FLI)
# Environment: ZOETREL (the command), FRAMES (full-speed frames, 100000),
# RUNS (runs of each, median kept, 3), PACED_SECONDS (20; CPU is read in
# hundredths of a second), FLOOR (the wake-up floor program).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
file=${1:-$here/../shared/corpus/APACHE.FLI}
zoetrel=${ZOETREL:-$here/build/bin/zoetrel}
frames=${FRAMES:-100000}
runs=${RUNS:-3}
paced_seconds=${PACED_SECONDS:-20}
floor=${FLOOR:-$here/build/bench/zoetrel_wakeup_floor}

case "${1:-}" in -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
[ -x "$zoetrel" ] || { echo "playback.sh: $zoetrel: not built (make build)" >&2; exit 1; }
if [ -z "${1:-}" ] && [ ! -e "$file" ]; then echo "playback.sh: skipped: no corpus beside the checkout ($file)"; exit 0; fi
[ -r "$file" ] || { echo "playback.sh: $file: cannot read it" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "playback.sh: /usr/bin/time is missing (scripts/deps.sh)" >&2; exit 1; }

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

full_speed() {
  local seconds=() rss=0 line
  for _ in $(seq "$runs"); do
    line=$(measure "$@" play --headless --speed 0 --loop --frames "$frames" "$file")
    seconds+=("$(cut -d' ' -f1 <<<"$line")")
    local kb
    kb=$(cut -d' ' -f3 <<<"$line")
    (( kb > rss )) && rss=$kb
  done
  echo "$(printf '%s\n' "${seconds[@]}" | median) $rss"
}

read -r pinned_s pinned_rss < <(full_speed taskset -c 0 "$zoetrel")
read -r free_s free_rss < <(full_speed "$zoetrel")
paced_frames=$(( paced_seconds * 1000 / 14 + 1 ))
read -r paced_wall paced_cpu paced_rss < <(measure "$zoetrel" play --headless --speed 14 --loop --frames "$paced_frames" "$file")
# The same in an SDL window on a virtual display, when there is one to start.
window_line="paced 70 fps in an SDL window under Xvfb: not measured (no xvfb-run)"
if command -v xvfb-run >/dev/null; then
  wrap=(xvfb-run -a -s "-screen 0 1024x768x24")
  read -r window_wall window_cpu _ < <(measure "$zoetrel" play --speed 14 --loop --frames "$paced_frames" "$file")
  wrap=()
  window_line=$(awk -v w="$window_wall" -v c="$window_cpu" \
      'BEGIN { printf "paced 70 fps in an SDL window under Xvfb: %.2f s CPU over %.2f s = %.2f%% of a core  (bound 1.5%%)", c, w, 100 * c / w }')
fi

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

awk -v f="$frames" -v p="$pinned_s" -v u="$free_s" -v pw="$paced_wall" -v pc="$paced_cpu" \
    -v pm="$pacing_median" -v pp="$pacing_p99" -v r1="$pinned_rss" -v r2="$free_rss" -v r3="$paced_rss" -v name="$(basename "$file")" -v window="$window_line" -v floor="$floor_line" 'BEGIN {
  printf "file: %s, full speed %d frames, median of runs\n", name, f
  printf "full speed pinned to one core:  %9.0f frames/s  (%.2f s)\n", f / p, p
  printf "full speed started normally:    %9.0f frames/s  (%.2f s)\n", f / u, u
  printf "normal / pinned time:           %9.2f        (bound 1.25)\n", u / p
  printf "paced 70 fps: %.2f s CPU over %.2f s = %.2f%% of a core  (bound 0.5%%)\n", pc, pw, 100 * pc / pw
  print "  floor of this machine: " floor
  print window
  printf "paced pacing error: median %.3f ms (bound 0.5), 99th percentile %.3f ms (bound 1)\n", pm, pp
  printf "peak memory (max RSS): pinned %d KB, normal %d KB, paced %d KB\n", r1, r2, r3
}'
