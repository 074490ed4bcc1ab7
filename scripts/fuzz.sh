#!/usr/bin/env bash
# Builds the libFuzzer harnesses in build-fuzz (the main project with
# -DZOETREL_FUZZ=ON, compiled by clang), runs each for N seconds
# (default 20), JOBS (the number of cores) at a time, then replays
# fuzz/regressions/* through every harness.
# Installs nothing: `ZOETREL_FUZZ_DEPS=1 scripts/deps.sh` adds clang.
# Exits non-zero on any finding; its input is left in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  ''|*[!0-9]*) [ -z "${1:-}" ] || { echo "fuzz.sh: $1: not a number of seconds (see --help)" >&2; exit 2; } ;;
esac
cd "$(dirname "$0")/.."
seconds=${1:-20}
root=$PWD
build=$root/build-fuzz
harnesses=(reader flic_reader file delta_flc delta_fli byte_run copy black palette encoder dta_brun dta_copy dta_lc make_png make_gif)
# The exporters make their frames from any bytes: they start from nothing.
harnesses+=(gif_export webp_export)
corpus_dir=$root/../shared/corpus

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found; run ZOETREL_FUZZ_DEPS=1 scripts/deps.sh" >&2
  exit 2
fi

# A build-fuzz left by the former stand-alone fuzz project cannot be reused.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOETREL_FUZZ=ON \
  -DZOETREL_SDL=OFF -DZOETREL_TESTS=OFF -DZOETREL_BENCH=OFF >/dev/null
# The Qt handler's harness exists only where Qt 6 is installed.
grep -q '^Qt6_DIR:PATH=/' "$build/CMakeCache.txt" && harnesses+=(qt_handler)
# The gdk-pixbuf loader's harness, where gdk-pixbuf is installed.
grep -q '^GDK_PIXBUF_FOUND:INTERNAL=1' "$build/CMakeCache.txt" && harnesses+=(pixbuf_increment)
targets=(make_seeds)
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null
bin=$build/fuzz

seeds=$build/seeds
rm -rf "$seeds"
"$bin/make_seeds" "$seeds"
mkdir -p "$build/findings"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# One harness's run; prints what it found, or its figures.
fuzz_one() {
  local h=$1 work=$build/corpus/$1 dict=fuzz/flic.dict dirs limits=()
  mkdir -p "$work" "$seeds/$h"
  dirs=("$work" "$seeds/$h")
  if [[ $h == reader || $h == flic_reader || $h == file || $h == qt_handler || $h == pixbuf_increment ]]; then
    # Real files seed the harnesses that take whole files, read in place;
    # inputs stay below the largest of them to keep runs fast.
    [ -d "$corpus_dir" ] && dirs+=("$corpus_dir")
    limits=(-max_len=131072)
  fi
  [ -f "fuzz/$h.dict" ] && dict=fuzz/$h.dict
  echo "== fuzz_$h for ${seconds}s"
  if ! "$bin/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${limits[@]}" \
       -dict="$dict" -artifact_prefix="$build/findings/$h-" -print_final_stats=1 \
       "${dirs[@]}" >"$build/fuzz_$h.log" 2>&1; then
    echo "fuzz_$h: FINDING (log: $build/fuzz_$h.log)"
    tail -n 40 "$build/fuzz_$h.log"
    return 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz_$h.log" | sed 's/^/   /' || true
}

# As many harnesses at a time as there are jobs (one core each), their
# reports in order once all have run.
parallel=${JOBS:-$(nproc)}
echo "fuzzing ${#harnesses[@]} harnesses for ${seconds}s each, $parallel at a time"
for h in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  { if fuzz_one "$h" >"$build/fuzz_$h.report" 2>&1; then echo 0; else echo 1; fi >"$build/fuzz_$h.status"; } &
done
wait
failed=0
for h in "${harnesses[@]}"; do
  if [ "$(cat "$build/fuzz_$h.status")" != 0 ]; then
    cat "$build/fuzz_$h.report" >&2
    failed=1
  else
    cat "$build/fuzz_$h.report"
  fi
done

shopt -s nullglob
regressions=(fuzz/regressions/*)
if [ ${#regressions[@]} -gt 0 ]; then
  for h in "${harnesses[@]}"; do
    echo "== regressions through fuzz_$h"
    if ! "$bin/fuzz_$h" -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" \
         >"$build/regressions_$h.log" 2>&1; then
      echo "fuzz_$h: a regression input fails (log: $build/regressions_$h.log)" >&2
      tail -n 40 "$build/regressions_$h.log" >&2
      failed=1
    fi
  done
fi
exit $failed
