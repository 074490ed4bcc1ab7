#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, or says how to.
set -euo pipefail
# `deps.sh play`: what building the command and playing need; with no
# argument, also what the tests, benchmarks, Qt parts and packages need.
# xfonts-base: SDL2 draws its X11 message boxes with the core fonts.
packages=(cmake make g++ pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev
          libimagequant-dev libgif-dev xfonts-base)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev xvfb xauth time x11-utils xdotool
               debhelper dpkg-dev fakeroot lintian binutils
               libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin python3-gi gir1.2-gdkpixbuf-2.0 shared-mime-info xdg-utils
               eog x11-apps dbus-daemon desktop-file-utils)
# qtbase5-dev: the image plugin for Qt 5 programs too; qimgv: a Qt 5 viewer that shows it in a test.
test_packages+=(qtbase5-dev qimgv)
# The WebP export; the other decoders its interop tests compare with.
packages+=(libwebp-dev)
test_packages+=(webp ffmpeg python3-pil)
[ "${1:-}" = play ] || packages+=("${test_packages[@]}")
[ "${ZOETREL_FUZZ_DEPS:-0}" = 1 ] && packages+=(clang libclang-rt-14-dev)
# make web: Debian's emscripten, and node with npm and chromium for its browser test.
if [ "${ZOETREL_WEB_DEPS:-0}" = 1 ]; then
  packages+=(emscripten nodejs chromium)
  command -v npm >/dev/null || packages+=(npm)
fi
# ZOETREL_DEPS_LIST=1: print the set, one a line, and install nothing.
if [ "${ZOETREL_DEPS_LIST:-0}" = 1 ]; then printf '%s\n' "${packages[@]}"; exit 0; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
