// The built page in a real browser: Debian's Chromium, driven by playwright-core,
// loads the page from a loopback server, with a stand-in for the desktop shell's
// command channel injected before any script of the page runs (./harness.mjs).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openPage, useBrowser } from './harness.mjs';

describe('page in the browser', () => {
  const browser = useBrowser();

  const open = (options) => openPage(browser(), options);

  it('mounts, asks for its window and runs its steps behind the splash', async () => {
    const { page, errors } = await open({
      answers: { show_main_window: null },
      holdSettings: true,
    });
    await page.locator('#ta-splash').waitFor();
    await page.waitForFunction(() => window.__calls.includes('load_settings'));
    // The control API's snapshots leave beside the start-up's commands from the mount on.
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(
      calls.filter((command) => command !== 'ws_api_push'),
      ['show_main_window', 'load_settings'],
    );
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
    // The later steps and the shell ask for more; the sequence starts with these.
    assert.deepEqual((await page.evaluate(() => window.__calls)).slice(0, 2), [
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
    // The pre-paint keeps it (appearance.test.mjs); the start-up load, which runs before
    // the first command, puts the default back.
    ['an unknown theme', { 'ixo.theme': 'nope' }, false, ['illetes', 'dark', 'en']],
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
