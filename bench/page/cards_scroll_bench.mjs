// The card strip with 99 cards in Debian's Chromium while status reports arrive at
// the rate of a full household (one report every 15 ms, about 66 a second, with
// positions moving): a scripted 5 s scroll of the strip, the same time at rest, and
// the same scroll with the reports paused. For each: the main thread's busy share,
// its longest task, the 95th percentile frame interval and the share of frames
// dropped, and the scroll's dropped frames against the paused scroll. Last, the
// same scroll of the strip with the cards emptied: what the browser itself spends
// on a scroll driven this way, which the figures above include.
//
// TAVORI_PAGE_DIST: the page build (default dist). The smoke round scrolls for 0.5 s
// and waits less between the readings.
import { item } from '../../tests/fixtures.mjs';
import { startBrowser } from '../../tests/browser/harness.mjs';
import { openHousehold } from '../../tests/browser/card_bridge.mjs';
import { fullOrSmoke } from './smoke.mjs';

const CARDS = 99;
const REPORT_EVERY_MS = 15;
const RUN_MS = fullOrSmoke(5000, 500);
const SETTLE_MS = fullOrSmoke(2000, 200);
const PAUSE_MS = fullOrSmoke(500, 100);
const SCROLL_PX_PER_S = 2000;
const FRAME_MS = 1000 / 60;

const favourites = Array.from({ length: 24 }, (_, i) =>
  item(`Favourite ${i + 1}`, { artist: `Artist ${i % 7}`, durationMs: 180000 + i * 7000 }),
);

// In the page: the reports of every card in turn, as the polling threads send them.
function startReports({ cards, everyMs }) {
  const started = performance.now();
  let next = 0;
  window.__reports = setInterval(() => {
    const n = (next++ % cards) + 1;
    window.__emit('sonos://status', {
      id: `card-${n}`,
      ip: `127.0.9.${n}`,
      online: true,
      state: 'PLAYING',
      title: `Track ${n}`,
      artist: 'Artist',
      album: 'Album',
      durationMs: 3_600_000,
      positionMs: Math.round(n * 1000 + performance.now() - started) % 3_600_000,
      volume: 20 + (n % 50),
      muted: false,
      artKey: `/getaa?u=track-${n}`,
      coordinatorUuid: '',
      uuid: `RINCON_${n}`,
    });
  }, everyMs);
}

// In the page: frame times for `ms`, scrolling the strip meanwhile when asked.
function recordFrames({ ms, pxPerS }) {
  const strip = document.getElementById('ta-cards');
  strip.scrollLeft = 0;
  return new Promise((done) => {
    const times = [];
    const frame = (now) => {
      times.push(now);
      const elapsed = now - times[0];
      if (pxPerS > 0) strip.scrollLeft = (elapsed / 1000) * pxPerS;
      if (elapsed < ms) requestAnimationFrame(frame);
      else done(times);
    };
    requestAnimationFrame(frame);
  });
}

// In the page: every card's contents taken out of the layout. The page's policy
// refuses inline style sheets but not a script writing an element's style, so each
// element gets its own declaration (priority "important" beats the page's rules).
function emptyCards() {
  for (const content of document.querySelectorAll('#ta-cards > * > *'))
    content.style.setProperty('display', 'none', 'important');
}

async function traceEvents(cdp, run) {
  await cdp.send('Tracing.start', {
    // The scheduler's tasks are all the longest task needs.
    categories: 'toplevel',
    transferMode: 'ReturnAsStream',
  });
  const result = await run();
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.end');
  const { stream } = await complete;
  let text = '';
  for (;;) {
    const chunk = await cdp.send('IO.read', { handle: stream });
    text += chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString() : chunk.data;
    if (chunk.eof) break;
  }
  await cdp.send('IO.close', { handle: stream });
  const parsed = JSON.parse(text);
  return { result, events: Array.isArray(parsed) ? parsed : parsed.traceEvents };
}

// The longest task of the page's main thread, in ms.
function longestTask(events) {
  const main = new Set(
    events
      .filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
      .map((e) => `${e.pid}:${e.tid}`),
  );
  const tasks = events.filter(
    (e) => e.ph === 'X' && e.name.endsWith('RunTask') && main.has(`${e.pid}:${e.tid}`),
  );
  return Math.max(0, ...tasks.map((e) => e.dur / 1000));
}

function frameFigures(times) {
  const intervals = times.slice(1).map((t, i) => t - times[i]);
  const sorted = [...intervals].sort((a, b) => a - b);
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  const missed = (interval) => Math.max(0, Math.round(interval / FRAME_MS) - 1);
  const dropped = intervals.reduce((sum, interval) => sum + missed(interval), 0);
  const expected = (times.at(-1) - times[0]) / FRAME_MS;
  return { p95, droppedShare: (dropped / expected) * 100 };
}

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

// Runs `run` while tracing: the main thread's busy share over the wall time it took
// and its longest task.
async function busyWhile(cdp, run) {
  const busyBefore = await taskSeconds(cdp);
  const started = Date.now();
  const { result, events } = await traceEvents(cdp, run);
  const wall = (Date.now() - started) / 1000;
  const busy = ((await taskSeconds(cdp)) - busyBefore) / wall;
  return { result, busy, longest: longestTask(events) };
}

const percent = (share) => `${(share * 100).toFixed(1)} %`;

async function measure(page, cdp, name, pxPerS) {
  const { result: times, busy, longest } = await busyWhile(cdp, () =>
    page.evaluate(recordFrames, { ms: RUN_MS, pxPerS }),
  );
  const frames = frameFigures(times);
  console.log(
    `${name}: main thread busy ${percent(busy)}, longest task ${longest.toFixed(1)} ms, ` +
      `p95 frame interval ${frames.p95.toFixed(1)} ms, ` +
      `dropped frames ${frames.droppedShare.toFixed(1)} %`,
  );
  return frames;
}

// At rest nothing but the page asks for frames, yet recording them asks for one at
// every refresh; so the busy share and longest task at rest are measured once more
// with the recorder off.
async function measureAtRest(page, cdp, name) {
  await measure(page, cdp, `${name}, frames recorded`, 0);
  const { busy, longest } = await busyWhile(cdp, () => page.waitForTimeout(RUN_MS));
  console.log(
    `${name}, recorder off: main thread busy ${percent(busy)}, ` +
      `longest task ${longest.toFixed(1)} ms`,
  );
}

const browser = await startBrowser();
try {
  const cards = Array.from({ length: CARDS }, (_, i) => ({
    name: `Zone ${i + 1}`,
    zone: `Zone ${i + 1}`,
  }));
  const pixel = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
  const { page, errors } = await openHousehold(browser, {
    cards,
    browse: { favorites: { ok: true, items: favourites } },
    artwork: Object.fromEntries(
      Array.from({ length: CARDS }, (_, i) => [`/getaa?u=track-${i + 1}`, pixel]),
    ),
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  console.log(`cards_scroll_bench: ${CARDS} cards, a status report every ${REPORT_EVERY_MS} ms`);
  await page.evaluate(startReports, { cards: CARDS, everyMs: REPORT_EVERY_MS });
  // Every card has reported and asked for its list, and the cards in sight show
  // theirs, before the readings start.
  await page.waitForFunction(
    (cards) =>
      window.__sent.filter((call) => call.command === 'sonos_browse').length >= cards &&
      document.querySelector('#ta-card-card-1 [data-browser] .row') !== null,
    CARDS,
  );
  await page.waitForTimeout(SETTLE_MS);
  const scrolled = await measure(page, cdp, 'scroll, statuses flowing', SCROLL_PX_PER_S);
  await measureAtRest(page, cdp, 'at rest, statuses flowing');
  await page.evaluate(() => clearInterval(window.__reports));
  await page.waitForTimeout(PAUSE_MS);
  const paused = await measure(page, cdp, 'scroll, statuses paused', SCROLL_PX_PER_S);
  const extra = scrolled.droppedShare - paused.droppedShare;
  const sign = extra >= 0 ? '+' : '';
  const points = `${sign}${extra.toFixed(1)} points`;
  console.log(`dropped frames of the scroll against the paused scroll: ${points}`);
  // What the browser spends on the scripted scroll itself: the same strip with every
  // card's contents taken out.
  await page.evaluate(emptyCards);
  await page.waitForTimeout(PAUSE_MS);
  await measure(page, cdp, 'scroll of the emptied cards, statuses paused', SCROLL_PX_PER_S);
  if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
} finally {
  await browser.close();
}
