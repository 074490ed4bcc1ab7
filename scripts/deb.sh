#!/usr/bin/env bash
# Builds the Debian packages (debian/) into OUT (default build/deb): the
# run-time libraries, the development files and the command, each with its
# -dbgsym package of debug symbols, then runs lintian over them, which fails
# the build on any error. The packages are built from a copy of the tree in
# OUT/src, so the checkout stays clean; the build's log is OUT/build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/deb}")

version=$(sed -n 's/^project(Zoetrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packaged=$(dpkg-parsechangelog -S Version)
if [ "${packaged%-*}" != "$version" ]; then
  echo "deb.sh: debian/changelog is at ${packaged%-*}, CMakeLists.txt at $version; add a changelog entry" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/src"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar --null -T - -cf - | tar -xf - -C "$out/src"

if ! (cd "$out/src" && DEB_BUILD_OPTIONS="nocheck parallel=${JOBS:-4}" dpkg-buildpackage -b -us -uc) \
     >"$out/build.log" 2>&1; then
  echo "deb.sh: dpkg-buildpackage failed (log: $out/build.log)" >&2
  tail -n 40 "$out/build.log" >&2
  exit 1
fi
rm -rf "$out/src"

echo "Packages in $out:"
(cd "$out" && ls -1 ./*.deb | sed 's|^\./|  |')
if command -v lintian >/dev/null; then
  lintian --fail-on error "$out"/*.changes
fi
