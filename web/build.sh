#!/usr/bin/env bash
# Builds web/dist/flic-codec.{js,wasm} with Debian's emscripten; the CMake
# build folder is the first argument (default build/web).
set -euo pipefail
if [ "${1:-}" = --help ]; then
  echo "usage: web/build.sh [BUILD_DIR]   builds the WebAssembly codec into web/dist"
  exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build/web}
case $out in /*) ;; *) out=$PWD/$out ;; esac
command -v emcmake >/dev/null || { echo "web/build.sh: emcmake not found (apt-get install emscripten)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with the system's node and
# finds acorn among Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$out"
emcmake cmake -S "$here" -B "$out/wasm" -DCMAKE_BUILD_TYPE=Release -Wno-dev >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out/wasm" -j "${JOBS:-$(nproc)}"
