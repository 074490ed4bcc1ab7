#!/usr/bin/env bash
# Decode speed, native beside WebAssembly in chromium, on the same files
# (default: the corpus's well-formed animations): frames per second, each
# frame decoded and converted to RGBA, over bytes in memory.
#
#   web/bench/run.sh [BUILD_DIR [FILE...]]
set -euo pipefail
if [ "${1:-}" = --help ]; then
  echo "usage: web/bench/run.sh [BUILD_DIR [FILE...]]"
  exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
web=$(dirname "$here")
out=${1:-$web/../build/web}
mkdir -p "$out"
out=$(cd "$out" && pwd)
shift || true
corpus=/work/shared/corpus
if [ $# -eq 0 ]; then
  for name in a.fli APACHE.FLI COPY.FLC EOS_TEST.FLC MiniVMDOS_test.fli Settler_Run.flc; do
    [ -f "$corpus/$name" ] && set -- "$@" "$corpus/$name"
  done
fi
[ $# -gt 0 ] || { echo "web/bench/run.sh: no files (the corpus is not at $corpus)" >&2; exit 1; }

ZOETREL_WEB_PREPARE_ONLY=1 "$web/test/run.sh" "$out" >/dev/null
include=$out/wasm/include
# The same sources and optimisation as the WebAssembly build.
g++ -std=c++20 -O3 -I"$include" "$here/decode_speed.cpp" "$web"/../codec/*.cpp -o "$out/decode_speed"
cp "$here/speed.mjs" "$out/node/"

native=$("$out/decode_speed" "$@")
browser=$(cd "$out/node" && node speed.mjs --web "$web" "$@")
printf '%-22s %12s %12s %8s\n' file "native fps" "wasm fps" ratio
join <(echo "$native" | awk '{ n = split($1, p, "/"); print p[n], $3 }' | sort) \
     <(echo "$browser" | awk '{ print $1, $3 }' | sort) |
  awk '{ printf "%-22s %12d %12d %8.2f\n", $1, $2, $3, $3 / $2 }'
printf 'flic-codec.wasm: %d bytes, %d gzipped; flic-codec.js: %d bytes, %d gzipped\n' \
  "$(stat -c %s "$web/dist/flic-codec.wasm")" "$(gzip -9c "$web/dist/flic-codec.wasm" | wc -c)" \
  "$(stat -c %s "$web/dist/flic-codec.js")" "$(gzip -9c "$web/dist/flic-codec.js" | wc -c)"
