// What the browser tests share: a loopback server for the page build, Debian's
// Chromium driven by playwright-core, and a stand-in for the desktop shell's command
// channel injected before any script of the page runs.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { after, before } from 'node:test';

import { chromium } from 'playwright-core';
import { transformWithEsbuild } from 'vite';

// One of the page's own modules, loaded from its source (a module that imports no
// other), so that a test compares against the page's values rather than a copy.
export async function pageModule(file) {
  const source = path.resolve(file);
  const { code } = await transformWithEsbuild(await readFile(source, 'utf8'), source);
  return import(`data:text/javascript,${encodeURIComponent(code)}`);
}

export const DIST = path.resolve(process.env.TAVORI_PAGE_DIST ?? 'dist');
const CHROMIUM = process.env.TAVORI_CHROMIUM ?? '/usr/bin/chromium';
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

// Headless Chromium on this closed network: no sandbox as root, no GPU, and none of
// the background connections that the machine refuses.
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Serves the build folder, "/" as index.html, on 127.0.0.1 only.
export function serve(root) {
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
export function fakeShell({ answers, holdSettings }) {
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

// The page build served and a browser with a profile of its own; `close` ends both.
export async function startBrowser({ width = 1280, height = 800 } = {}) {
  await readFile(path.join(DIST, 'index.html')).catch(() => {
    throw new Error(`no page build in ${DIST}: run npm run build first`);
  });
  const server = await serve(DIST);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const profile = await mkdtemp(path.join(os.tmpdir(), 'tavori-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width, height },
    args: CHROMIUM_ARGS,
  });
  const close = async () => {
    await context.close();
    server.close();
    await rm(profile, { recursive: true, force: true });
  };
  return { context, base, close };
}

// The browser of a test file: started before its first test and closed, with its
// server and profile, after its last; the returned function gives it to each test.
export function useBrowser(options) {
  let browser;
  before(async () => {
    browser = await startBrowser(options);
  });
  after(async () => {
    await browser?.close();
  });
  return () => browser;
}

// A new tab with the given local storage and shell answers; page errors are
// collected in `errors`. `prepare` may add its own scripts and routes to the tab
// before the page is loaded.
export async function openPage(
  { context, base },
  { answers = {}, holdSettings = false, storage = {}, storageFails = false, prepare } = {},
) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(
    ({ storage, storageFails }) => {
      // Only the page itself: frames it shows (the history, the news page) keep theirs.
      if (window !== window.top) return;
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
  await prepare?.(page);
  await page.goto(base);
  return { page, errors };
}

// A new tab (as `openPage`) once the start-up has ended and the shell has replaced
// the splash.
export async function openShell(browser, options) {
  const opened = await openPage(browser, options);
  await opened.page.locator('#ta-shell').waitFor();
  await opened.page.locator('#ta-splash').waitFor({ state: 'detached' });
  return opened;
}

// Opens a panel from the top bar's menu, as a user does.
export async function openFromMenu(page, panel) {
  await page.locator('#ta-menu-button').click();
  await page.locator(`#ta-menu [data-panel="${panel}"]`).click();
}
