#!/usr/bin/env bash
# The browser test: builds the WebAssembly codec, packs web/ as npm would
# publish it, installs the pack into an empty folder beside a plain page,
# installs playwright-core from package-lock.json and drives the system's
# chromium with browser.mjs. Everything it makes stays in BUILD_DIR;
# screenshots of the demo page land in BUILD_DIR/artefacts.
set -euo pipefail
if [ $# -lt 1 ] || [ "$1" = --help ]; then
  echo "usage: web/test/run.sh BUILD_DIR [CHROMIUM]"
  [ $# -ge 1 ]; exit $?
fi
here=$(cd "$(dirname "$0")" && pwd)
web=$(dirname "$here")
mkdir -p "$1"
out=$(cd "$1" && pwd)
browser=${2:-/usr/bin/chromium}
npm_quiet=(--no-audit --no-fund --loglevel=error)

"$web/build.sh" "$out" >/dev/null

mkdir -p "$out/node" "$out/artefacts"
if ! cmp -s "$here/package-lock.json" "$out/node/package-lock.json" || [ ! -d "$out/node/node_modules/playwright-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$out/node/"
  # Without the registry there is nothing to drive the browser with: skipped, not failed.
  (cd "$out/node" && npm ci --ignore-scripts "${npm_quiet[@]}") ||
    { echo "skipped: playwright-core could not be installed from the npm registry"; exit 77; }
fi

rm -rf "$out/site" "$out"/flic-player-*.tgz
pack=$(cd "$out" && npm pack "$web" --silent)
mkdir "$out/site"
echo '{ "private": true }' >"$out/site/package.json"
(cd "$out/site" && npm install "../$pack" "${npm_quiet[@]}")
cat >"$out/site/index.html" <<'HTML'
<!doctype html>
<meta charset="utf-8">
<title>flic-player, installed from npm</title>
<script type="module" src="node_modules/flic-player/flic-player.js"></script>
HTML

# Node resolves an ES module's imports beside the module.
cp "$here/browser.mjs" "$here/serve.mjs" "$out/node/"
[ "${ZOETREL_WEB_PREPARE_ONLY:-0}" = 1 ] && exit 0
exec node "$out/node/browser.mjs" --web "$web" --site "$out/site" --out "$out/artefacts" --chromium "$browser"
