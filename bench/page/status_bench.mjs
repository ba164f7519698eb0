// The card store under the status load of a full household: 99 cards, each of
// whose zones reports every 1.5 s with a moving position, delivered in whole waves
// of 99 reports to the page's "sonos://status" handler, in Debian's Chromium.
// Prints the mean time per report through the handler, the main thread's busy share
// and the heap after a forced collection at each reading, for two pages: the whole
// page with its card views ("page"), and the store alone without views ("store").
//
// TAVORI_PAGE_DIST: the page build (default dist). TAVORI_STATUS_BENCH_READINGS:
// the minutes at which the heap is read, comma-separated (default "1,5"); each run
// ends at the last one. TAVORI_STATUS_BENCH_PAGES: which pages (default "page,store").
// The smoke round reads the heap once, after 3 s.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

import { svelte } from '@sveltejs/vite-plugin-svelte';
import { chromium } from 'playwright-core';
import { build } from 'vite';

import { CHROMIUM_ARGS, serve } from '../../tests/browser/harness.mjs';
import { fullOrSmoke } from './smoke.mjs';

const DIST = path.resolve(process.env.TAVORI_PAGE_DIST ?? 'dist');
const CHROMIUM = process.env.TAVORI_CHROMIUM ?? '/usr/bin/chromium';
const READINGS_MIN = fullOrSmoke(process.env.TAVORI_STATUS_BENCH_READINGS ?? '1,5', '0.05')
  .split(',')
  .map(Number)
  .filter((minutes) => minutes > 0)
  .sort((a, b) => a - b);
const PAGES = (process.env.TAVORI_STATUS_BENCH_PAGES ?? 'page,store').split(',');
const HERE = path.dirname(new URL(import.meta.url).pathname);
const STORE_DIST = path.resolve(HERE, '../../build/store-bench-dist');
const CARDS = 99;
const WAVE_MS = 1500;

// In the page: a shell that answers as a household of 99 zones would, and keeps
// the page's event handlers for the driver below.
function household(cards) {
  // Loopback addresses: nothing here may reach a real network, whatever a view does.
  const ip = (i) => `127.0.1.${i + 1}`;
  const players = Array.from({ length: cards }, (_, i) => ({
    id: `card-${i}`,
    name: `Zone ${i + 1}`,
    ip: ip(i),
    zone: `Zone ${i + 1}`,
  }));
  const zones = players.map((p, i) => ({
    name: p.zone,
    ip: p.ip,
    uuid: `RINCON_${i}`,
    coordinator: `RINCON_${i}`,
  }));
  const answers = {
    load_settings: { players },
    sonos_set_players: null,
    save_settings: null,
    sonos_discover: { zones },
    sonos_browse: { ok: true, items: [] },
    sonos_artwork: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=',
    app_version: '35.0924',
  };
  window.__handlers = {};
  window.__TAVORI_IPC__ = {
    invoke: (command) =>
      command in answers
        ? Promise.resolve(structuredClone(answers[command]))
        : Promise.reject(`Command ${command} not found`),
    listen(event, handler) {
      (window.__handlers[event] ??= []).push(handler);
      return Promise.resolve(() => {});
    },
  };
  // One wave: every card's report, positions moving with the page's clock.
  const started = performance.now();
  const waveTimes = [];
  window.__wave = () => {
    const handlers = window.__handlers['sonos://status'] ?? [];
    const elapsed = Math.round(performance.now() - started);
    const t0 = performance.now();
    for (let i = 0; i < cards; i++) {
      const report = {
        id: `card-${i}`,
        ip: ip(i),
        online: true,
        state: 'PLAYING',
        title: `Track ${i}`,
        artist: 'Artist',
        album: 'Album',
        durationMs: 3_600_000,
        positionMs: (i * 1000 + elapsed) % 3_600_000,
        volume: 20 + (i % 50),
        muted: false,
        artKey: `/getaa?s=1&u=track-${i}`,
        coordinatorUuid: '',
        uuid: `RINCON_${i}`,
      };
      for (const handler of handlers) handler(report);
    }
    waveTimes.push(performance.now() - t0);
  };
  window.__waveTimes = waveTimes;
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

async function heapAfterCollection(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize;
}

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

async function buildStoreOnly() {
  await build({
    configFile: false,
    root: HERE,
    base: './',
    logLevel: 'warn',
    plugins: [svelte({ configFile: false })],
    build: {
      outDir: STORE_DIST,
      emptyOutDir: true,
      rollupOptions: { input: path.join(HERE, 'store_only.html') },
    },
  });
}

async function run(kind) {
  const root = kind === 'page' ? DIST : STORE_DIST;
  const entry = kind === 'page' ? '' : 'store_only.html';
  await readFile(path.join(root, entry || 'index.html')).catch(() => {
    throw new Error(`no page build in ${root}: build the page first`);
  });
  const server = await serve(root);
  const profile = await mkdtemp(path.join(os.tmpdir(), 'tavori-bench-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1600, height: 900 },
    args: [...CHROMIUM_ARGS, '--js-flags=--expose-gc'],
  });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.addInitScript(household, CARDS);
    await page.goto(`http://127.0.0.1:${server.address().port}/${entry}`);
    await page.waitForFunction(() => window.__handlers['sonos://status']?.length > 0);
    if (kind === 'page') await page.waitForSelector('#ta-shell');
    else await page.waitForFunction(() => window.__storeReady === true);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');

    console.log(`status_bench ${kind}: ${CARDS} cards, ${CARDS} reports every ${WAVE_MS} ms`);
    // The waves run in the page on its own timer, as the native side's events would.
    await page.evaluate((ms) => {
      window.__wave();
      window.__timer = setInterval(() => window.__wave(), ms);
    }, WAVE_MS);
    const start = Date.now();
    const busyStart = await taskSeconds(cdp);
    const heaps = [];
    for (const minutes of READINGS_MIN) {
      const wait = start + minutes * 60_000 - Date.now();
      if (wait > 0) await new Promise((done) => setTimeout(done, wait));
      heaps.push({ minutes, bytes: await heapAfterCollection(cdp) });
    }
    const wallSeconds = (Date.now() - start) / 1000;
    const busy = (await taskSeconds(cdp)) - busyStart;
    const waveTimes = await page.evaluate(() => {
      clearInterval(window.__timer);
      return window.__waveTimes;
    });
    // The first wave also starts every card's artwork fetch and first drawing.
    const steady = waveTimes.slice(1);
    const perReportUs = (mean(steady) / CARDS) * 1000;
    const worstWaveMs = Math.max(...steady);
    const handlerShare = (steady.reduce((a, b) => a + b, 0) / 1000 / wallSeconds) * 100;
    console.log(`waves: ${waveTimes.length} in ${wallSeconds.toFixed(0)} s`);
    console.log(`first wave: ${waveTimes[0].toFixed(2)} ms (${CARDS} reports)`);
    console.log(`mean per report: ${perReportUs.toFixed(1)} us`);
    console.log(`slowest wave: ${worstWaveMs.toFixed(2)} ms`);
    console.log(`handler share of the main thread: ${handlerShare.toFixed(3)} %`);
    const busyShare = (busy / wallSeconds) * 100;
    console.log(`main thread busy (all tasks, drawing included): ${busyShare.toFixed(2)} %`);
    for (const { minutes, bytes } of heaps) {
      console.log(`heap after collection at ${minutes} min: ${(bytes / 1e6).toFixed(3)} MB`);
    }
    if (heaps.length > 1) {
      const growth = heaps.at(-1).bytes - heaps[0].bytes;
      console.log(`heap growth between the readings: ${(growth / 1e6).toFixed(3)} MB`);
    }
    if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
  } finally {
    await context.close();
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}

for (const kind of PAGES) {
  if (kind === 'store') await buildStoreOnly();
  await run(kind);
}
