// The built page in a real browser: Debian's Chromium, driven by playwright-core,
// loads the page from a loopback server, with a stand-in for the desktop shell's
// command channel injected before any script of the page runs.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

const DIST = path.resolve(process.env.TAVORI_PAGE_DIST ?? 'dist');
const CHROMIUM = process.env.TAVORI_CHROMIUM ?? '/usr/bin/chromium';
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

// Serves the build folder, "/" as index.html, on 127.0.0.1 only.
function serve(root) {
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const relative =
      url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname).slice(1);
    const file = path.join(root, relative);
    if (!file.startsWith(root + path.sep)) return response.writeHead(403).end();
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The stand-in for the shell's channel: records each call in window.__calls and
// answers from `answers` (command -> value); other commands are rejected as the
// shell rejects unknown names. "load_settings" waits for window.__releaseSettings
// when `holdSettings` is set.
function fakeShell({ answers, holdSettings }) {
  window.__calls = [];
  let release;
  const held = new Promise((resolve) => (release = resolve));
  window.__releaseSettings = (document) => release(document);
  window.__TAVORI_IPC__ = {
    invoke(command, args) {
      window.__calls.push(command);
      if (window.__calls.length === 1) {
        const root = document.documentElement;
        window.__firstPaint = [root.dataset.theme, root.dataset.mode, root.lang];
      }
      if (command === 'load_settings' && holdSettings) return held;
      if (command in answers) return Promise.resolve(answers[command]);
      return Promise.reject(`Command ${command} not found`);
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
}

describe('page in the browser', () => {
  let server;
  let context;
  let base;
  let profile;

  before(async () => {
    await readFile(path.join(DIST, 'index.html')).catch(() => {
      throw new Error(`no page build in ${DIST}: run npm run build first`);
    });
    server = await serve(DIST);
    base = `http://127.0.0.1:${server.address().port}/`;
    profile = await mkdtemp(path.join(os.tmpdir(), 'tavori-chromium-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
  });

  after(async () => {
    await context?.close();
    server?.close();
    if (profile) await rm(profile, { recursive: true, force: true });
  });

  async function open({
    answers = {},
    holdSettings = false,
    storage = {},
    storageFails = false,
  } = {}) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.addInitScript(
      ({ storage, storageFails }) => {
        localStorage.clear();
        for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
        if (storageFails) {
          Storage.prototype.getItem = () => {
            throw new DOMException('denied', 'SecurityError');
          };
        }
      },
      { storage, storageFails },
    );
    await page.addInitScript(fakeShell, { answers, holdSettings });
    await page.goto(base);
    return { page, errors };
  }

  it('mounts, asks for its window and runs its steps behind the splash', async () => {
    const { page, errors } = await open({
      answers: { show_main_window: null },
      holdSettings: true,
    });
    await page.locator('#ta-splash').waitFor();
    await page.waitForFunction(() => window.__calls.includes('load_settings'));
    assert.deepEqual(await page.evaluate(() => window.__calls), [
      'show_main_window',
      'load_settings',
    ]);
    assert.equal(await page.locator('#ta-splash-fill').evaluate((el) => el.style.width), '0%');
    assert.equal(await page.locator('#ta-splash img').getAttribute('src'), '/velantrix.svg');
    assert.equal(
      await page.locator('#ta-splash img').evaluate((img) => img.naturalWidth > 0),
      true,
    );
    assert.equal(await page.locator('#ta-shell').count(), 0);

    await page.evaluate(() => window.__releaseSettings({ language: 'nl' }));
    await page.locator('#ta-shell').waitFor({ state: 'attached' });
    await page.locator('#ta-splash').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'nl');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('comes up when every command fails', async () => {
    const { page, errors } = await open();
    await page.locator('#ta-shell').waitFor({ state: 'attached' });
    await page.locator('#ta-splash').waitFor({ state: 'detached' });
    assert.deepEqual(await page.evaluate(() => window.__calls), [
      'show_main_window',
      'load_settings',
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows no context menu and allows selection only where the page says so', async () => {
    const { page } = await open();
    await page.locator('#ta-shell').waitFor({ state: 'attached' });
    await page.evaluate(() => {
      window.__menus = [];
      window.addEventListener('contextmenu', (event) =>
        window.__menus.push(event.defaultPrevented),
      );
      const shell = document.getElementById('ta-shell');
      shell.insertAdjacentHTML(
        'beforeend',
        '<p id="plain">plain text</p><div class="selectable"><span id="inner">search text</span></div>',
      );
    });
    await page.mouse.click(200, 200, { button: 'right' });
    await page.locator('#plain').click({ button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.__menus), [true, true]);

    const selection = (selector) =>
      page
        .locator(selector)
        .evaluate((el) => [getComputedStyle(el).userSelect, getComputedStyle(el).webkitUserSelect]);
    assert.deepEqual(await selection('#plain'), ['none', 'none']);
    assert.deepEqual(await selection('#inner'), ['text', 'text']);
    assert.deepEqual(await selection('#ta-shell'), ['none', 'none']);
    await page.close();
  });

  const firstPaint = [
    [
      'stored choices',
      { 'ixo.theme': 'alcudia', 'ixo.mode': 'light', 'ixo.locale': 'fr' },
      false,
      ['alcudia', 'light', 'fr'],
    ],
    ['a mode in capitals', { 'ixo.mode': 'Light' }, false, ['illetes', 'dark', 'en']],
    ['an unknown theme, taken as it is', { 'ixo.theme': 'nope' }, false, ['nope', 'dark', 'en']],
    ['nothing stored', {}, false, ['illetes', 'dark', 'en']],
    [
      'local storage failing',
      { 'ixo.mode': 'light', 'ixo.locale': 'de' },
      true,
      ['illetes', 'dark', 'en'],
    ],
  ];
  for (const [name, storage, storageFails, expected] of firstPaint) {
    it(`paints first with ${name}`, async () => {
      const { page, errors } = await open({ storage, storageFails });
      await page.waitForFunction(() => window.__firstPaint);
      assert.deepEqual(await page.evaluate(() => window.__firstPaint), expected);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
