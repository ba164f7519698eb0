// The information panels in a real browser: the manual and the version history take
// the page's colours into their frames and follow theme and mode changes without
// reloading; the manual follows the language; the news page is sandboxed, and a
// failed probe shows the notice instead.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openFromMenu, openShell, pageModule, useBrowser } from './harness.mjs';

const NEWS_URL = 'https://updates.velantrix.example/news/index.html';

describe('information panels in the browser', () => {
  const browser = useBrowser();

  const shell = (options) => openShell(browser(), options);

  // An open panel covers the top bar, so the pickers are reached by a click event sent
  // to them directly: a change of theme, mode or language while the panel is open.
  const press = (page, selector, options) => page.locator(selector, options).dispatchEvent('click');

  // The page's semantic tokens as they compute now, read by the page's own reader.
  let pageColours;
  before(async () => {
    ({ pageColours } = await pageModule('src/lib/frames/theme.ts'));
  });
  const pageTokens = (page) => page.evaluate(pageColours);

  // What the frame in `panel` holds: its theme style's text and how many such
  // elements there are, the frame root's variables, its body's background, and
  // whether the marker left in its window is still there (no reload since).
  const frameState = (page, panel, styleId) =>
    page.evaluate(
      ({ panel, styleId }) => {
        const frame = document.querySelector(`#${panel} iframe`);
        const doc = frame?.contentDocument;
        if (!doc?.head) return null;
        const style = getComputedStyle(doc.documentElement);
        return {
          src: frame.getAttribute('src'),
          css: doc.getElementById(styleId)?.textContent ?? null,
          styles: doc.querySelectorAll(`#${styleId}`).length,
          accent: style.getPropertyValue('--accent').trim(),
          bg: style.getPropertyValue('--bg').trim(),
          body: doc.body ? getComputedStyle(doc.body).backgroundColor : '',
          kept: frame.contentWindow.__kept === true,
        };
      },
      { panel, styleId },
    );

  const markFrame = (page, panel) =>
    page.evaluate((panel) => {
      document.querySelector(`#${panel} iframe`).contentWindow.__kept = true;
    }, panel);

  // Waits until the frame's style holds `fragment` and gives the frame's state.
  async function frameWith(page, panel, styleId, fragment) {
    await page.waitForFunction(
      ({ panel, styleId, fragment }) => {
        const doc = document.querySelector(`#${panel} iframe`)?.contentDocument;
        return doc?.getElementById(styleId)?.textContent?.includes(fragment) ?? false;
      },
      { panel, styleId, fragment },
    );
    return frameState(page, panel, styleId);
  }

  it('colours the version history after the theme and recolours it on a mode change', async () => {
    const { page, errors } = await shell({ answers: { app_version: '35.0924' } });
    await openFromMenu(page, 'about');
    await page.locator('#ta-about-version').click();
    await page.locator('#ta-history iframe[title="Version History"]').waitFor();
    const cardColour = () =>
      page.evaluate(() => getComputedStyle(document.getElementById('ta-history')).backgroundColor);

    for (const [index, step] of ['dark', 'light', 'dark'].entries()) {
      if (index > 0) await press(page, '#ta-mode-button');
      assert.equal(await page.evaluate(() => document.documentElement.dataset.mode), step);
      const t = await pageTokens(page);
      const expected =
        `:root{--accent:${t.accent};--bg:${t.bgCard};--fg:${t.fg};` +
        `--fg-muted:${t.fgMuted};--border:${t.border}}`;
      const frame = await frameWith(page, 'ta-history', 'vt-history-theme', `--bg:${t.bgCard};`);
      assert.equal(frame.src, './history.html');
      assert.equal(frame.css, expected, step);
      assert.equal(frame.styles, 1, step);
      assert.equal(frame.body, await cardColour(), `${step}: the history sits on the card colour`);
      if (index === 0) await markFrame(page, 'ta-history');
      else assert.equal(frame.kept, true, `${step}: the frame was not reloaded`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('colours the manual after the theme, recolours it without reloading and follows the language', async () => {
    const { page, errors } = await shell();
    await openFromMenu(page, 'manual');
    await page.locator('#ta-manual iframe[title="User Manual"]').waitFor();

    const dark = await pageTokens(page);
    let frame = await frameWith(page, 'ta-manual', 'vt-manual-theme', `--bg:${dark.bg};`);
    assert.equal(frame.src, './manual/user_manual_en.html');
    for (const fragment of [
      `--accent:${dark.accent};`,
      `--accent2:color-mix(in srgb,${dark.accent} 72%,#000 28%);`,
      `--bg-card:${dark.bgCard};`,
      `--fg:${dark.fg};`,
      `--fg-muted:${dark.fgMuted};`,
      `--border:${dark.border};`,
    ])
      assert.ok(frame.css.includes(fragment), fragment);
    assert.equal(frame.accent, dark.accent, 'the page accent wins over the manual’s own');
    await markFrame(page, 'ta-manual');

    await press(page, '#ta-mode-button');
    const light = await pageTokens(page);
    assert.notEqual(light.bg, dark.bg);
    frame = await frameWith(page, 'ta-manual', 'vt-manual-theme', `--bg:${light.bg};`);
    assert.equal(frame.bg, light.bg);
    assert.equal(frame.styles, 1);
    assert.equal(frame.kept, true, 'a mode change does not reload the manual');

    await press(page, '#ta-accent-button');
    await press(page, '#ta-accent-list [role="option"]', { hasText: 'Dragonera' });
    const dragonera = await pageTokens(page);
    assert.notEqual(dragonera.accent, light.accent);
    frame = await frameWith(page, 'ta-manual', 'vt-manual-theme', `--accent:${dragonera.accent};`);
    assert.equal(frame.kept, true, 'a theme change does not reload the manual');

    await press(page, '#ta-language-button');
    await press(page, '#ta-language-list [role="option"][lang="de"]');
    await page.waitForFunction(() => {
      const frame = document.querySelector('#ta-manual iframe');
      return (
        frame.getAttribute('src') === './manual/user_manual_de.html' &&
        frame.contentWindow.__kept !== true &&
        frame.contentDocument?.getElementById('vt-manual-theme') !== null
      );
    });
    frame = await frameState(page, 'ta-manual', 'vt-manual-theme');
    assert.ok(frame.css.includes(`--accent:${dragonera.accent};`), 'the next manual is coloured too');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the news page in a sandboxed frame when the probe answers', async () => {
    const served = [];
    const { page, errors } = await shell({
      answers: { probe_url: true },
      prepare: (tab) =>
        tab.route(NEWS_URL, (route) => {
          served.push(route.request().url());
          return route.fulfill({ contentType: 'text/html', body: '<p id="news">Hello</p>' });
        }),
    });
    await openFromMenu(page, 'news');
    const frame = page.locator('#ta-news iframe');
    await frame.waitFor();
    assert.equal(await frame.getAttribute('src'), NEWS_URL);
    assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts allow-same-origin');
    assert.equal(await frame.getAttribute('title'), 'News');
    await page.frameLocator('#ta-news iframe').locator('#news').waitFor();
    assert.deepEqual(served, [NEWS_URL]);
    assert.equal(await page.locator('#ta-news').getByText('No Internet connection.').count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the notice when the probe fails or says no, and probes again on each opening', async () => {
    for (const answers of [{}, { probe_url: false }]) {
      const { page, errors } = await shell({ answers });
      for (const opening of [1, 2]) {
        await openFromMenu(page, 'news');
        await page.locator('#ta-news').getByText('No Internet connection.').waitFor();
        assert.equal(await page.locator('#ta-news iframe').count(), 0);
        const probes = await page.evaluate(
          () => window.__calls.filter((c) => c === 'probe_url').length,
        );
        assert.equal(probes, opening);
        await page.keyboard.press('Escape');
        await page.locator('#ta-news').waitFor({ state: 'detached' });
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});
