// Decode speed of the WebAssembly codec in the system's chromium, the same
// work per frame as decode_speed (the frame, then its RGBA).
//
//   node speed.mjs --web DIR --chromium PATH FILE...   one line per file: name, frames, frames per second
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { serve } from './serve.mjs';

const { values: options, positionals: files } = parseArgs({
  allowPositionals: true, options: { web: { type: 'string' }, chromium: { type: 'string', default: '/usr/bin/chromium' } },
});
const folders = [...new Set(files.map((file) => dirname(resolve(file))))];
const server = await serve({ '/web/': resolve(options.web),
  ...Object.fromEntries(folders.map((folder, i) => [`/files/${i}/`, folder])) });
const profile = mkdtempSync(join(tmpdir(), 'flic-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: options.chromium, headless: true, chromiumSandbox: process.getuid?.() !== 0,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync'],
});
try {
  const page = browser.pages()[0] ?? await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/web/demo/`);
  for (const file of files) {
    const url = `/files/${folders.indexOf(dirname(resolve(file)))}/${encodeURIComponent(basename(file))}`;
    const [frames, fps] = await page.evaluate(async (url) => {
      const { FlicFile } = await import('/web/flic-player.js');
      const flic = await FlicFile.open(await (await fetch(url)).arrayBuffer());
      let frames = 0;
      let seconds = 0;
      const start = performance.now();
      while (seconds < 0.5) {
        flic.rewind();
        while (flic.next() >= 0) ++frames;
        seconds = (performance.now() - start) / 1000;
      }
      flic.close();
      return [frames, Math.round(frames / seconds)];
    }, url);
    console.log(`${basename(file)} ${frames} ${fps}`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
