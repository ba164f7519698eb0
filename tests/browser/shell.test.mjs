// The window's frame in a real browser: the bars, the mixer row and the panels'
// shared behaviour (focus trap, Escape, overlay and backdrop, About's hand-over).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { animationsDone } from './animations.mjs';
import { openFromMenu, openShell, startBrowser } from './harness.mjs';

describe('shell in the browser', () => {
  let browser;

  before(async () => {
    browser = await startBrowser();
  });

  after(async () => {
    await browser?.close();
  });

  // The page with its shell up; every command without an answer fails.
  const shell = (options) => openShell(browser, options);

  const focusInside = (page, selector) =>
    page.evaluate((selector) => {
      const container = document.querySelector(selector);
      return !!container && container.contains(document.activeElement);
    }, selector);

  const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');

  it('keeps Tab and Shift+Tab inside an open panel and pulls a leaving focus back', async () => {
    const { page, errors } = await shell();
    await openFromMenu(page, 'about');
    const about = page.locator('#ta-about');
    await about.waitFor();
    const names = await about
      .locator('button')
      .evaluateAll((buttons) =>
        buttons.map((b) => b.getAttribute('aria-label') ?? b.textContent.trim()),
      );
    const copyright = `Copyright © ${new Date().getFullYear()} Tessaloran`;
    assert.deepEqual(names, ['Close', '35.0924', 'Tessaloran', copyright, 'Credits', 'EULA']);
    const focusedName = () =>
      page.evaluate(() => {
        const focused = document.activeElement;
        return focused.getAttribute('aria-label') ?? focused.textContent.trim();
      });
    assert.equal(await focusedName(), 'Close');

    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedName(), 'EULA');
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(), 'Close');
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(), '35.0924');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Tab');
    assert.equal(await focusedName(), 'Close');

    await page.evaluate(() => document.getElementById('ta-mode-button').focus());
    assert.equal(await focusInside(page, '#ta-about'), true);
    assert.equal(await focusedName(), 'Close');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('hands About over to Credits and back, then returns the focus to the menu', async () => {
    const { page, errors } = await shell();
    await openFromMenu(page, 'about');
    await page.locator('#ta-about').getByText('Credits').click();
    await page.locator('#ta-credits').waitFor();
    await page.waitForFunction(() =>
      document.querySelector('#ta-credits')?.contains(document.activeElement),
    );

    await page.keyboard.press('Escape');
    await page.locator('#ta-credits').waitFor({ state: 'detached' });
    assert.equal(await page.locator('#ta-about').count(), 1);
    assert.equal(await focusInside(page, '#ta-about'), true);

    await page.keyboard.press('Escape');
    assert.equal(await focusedId(page), 'ta-menu-button');
    await page.locator('#ta-about').waitFor({ state: 'detached' });
    assert.equal(await focusedId(page), 'ta-menu-button');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('leaves an Escape alone that a field inside the panel has already claimed', async () => {
    const { page } = await shell();
    await openFromMenu(page, 'config');
    await page.locator('#ta-config').waitFor();
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'own-escape';
      field.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') event.preventDefault();
      });
      document.querySelector('#ta-config .body').append(field);
      field.focus();
    });
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#ta-config').count(), 1);
    assert.equal(await focusedId(page), 'own-escape');

    await page.locator('#ta-config button[aria-label="Close"]').focus();
    await page.keyboard.press('Escape');
    await page.locator('#ta-config').waitFor({ state: 'detached' });
    assert.equal(await focusedId(page), 'ta-menu-button');
    await page.close();
  });

  it('closes a drawer by its overlay and a dialog by its backdrop, never from inside', async () => {
    const { page } = await shell();
    for (const panel of ['about', 'feedback', 'config']) {
      await openFromMenu(page, panel);
      const drawer = page.locator(`#ta-${panel}`);
      await drawer.waitFor();
      await page.mouse.click(20, 400);
      await drawer.waitFor({ state: 'detached' });
    }

    for (const panel of ['news', 'manual']) {
      await openFromMenu(page, panel);
      const dialog = page.locator(`#ta-${panel}`);
      await dialog.waitFor();
      const box = await dialog.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      assert.equal(await dialog.count(), 1, `${panel}: a click inside keeps it open`);
      await page.mouse.click(box.x / 2, box.y + box.height / 2);
      await dialog.waitFor({ state: 'detached' });
    }
    await page.close();
  });

  it('sizes the drawers and dialogs and stacks them above the bars', async () => {
    const { page } = await shell();
    const cases = [
      { panel: 'about', width: 460 },
      { panel: 'feedback', width: 420 },
      { panel: 'config', width: 380 },
      { panel: 'news', width: 1140, height: 752 },
    ];
    for (const c of cases) {
      await openFromMenu(page, c.panel);
      const element = page.locator(`#ta-${c.panel}`);
      await element.waitFor();
      await animationsDone(page);
      const box = await element.boundingBox();
      assert.equal(Math.round(box.width), c.width, c.panel);
      if (c.height) assert.equal(Math.round(box.height), c.height, c.panel);
      else assert.equal(Math.round(box.x + box.width), 1280, `${c.panel} on the right edge`);
      const onTop = await page.evaluate(() => {
        const bar = document.getElementById('ta-topbar').getBoundingClientRect();
        const hit = document.elementFromPoint(bar.left + 10, bar.top + 10);
        return !document.getElementById('ta-topbar').contains(hit);
      });
      assert.equal(onTop, true, `${c.panel} covers the top bar`);
      await page.keyboard.press('Escape');
      await element.waitFor({ state: 'detached' });
    }
    await page.close();
  });

  it('keeps at most one top-bar list open and closes them on a mouse-down outside', async () => {
    const { page } = await shell();
    const accent = page.locator('#ta-accent-list');
    const language = page.locator('#ta-language-list');

    await page.locator('#ta-accent-button').click();
    await accent.waitFor();
    await page.locator('#ta-language-button').click();
    await language.waitFor();
    assert.equal(await accent.count(), 0);

    await page.locator('#ta-language-button').click();
    assert.equal(await language.count(), 0);

    await page.locator('#ta-accent-button').click();
    await accent.waitFor();
    await page.mouse.move(640, 400);
    await page.mouse.down();
    assert.equal(await accent.count(), 0);
    assert.equal(await language.count(), 0);
    await page.mouse.up();
    await page.close();
  });

  it('applies the chosen accent, mode and language and closes the list', async () => {
    const { page } = await shell();
    const root = () =>
      page.evaluate(() => {
        const { dataset, lang } = document.documentElement;
        return [dataset.theme, dataset.mode, lang];
      });
    assert.deepEqual(await root(), ['illetes', 'dark', 'en']);
    assert.equal(await page.locator('#ta-accent-list [role="option"]').count(), 0);

    await page.locator('#ta-accent-button').click();
    const options = page.locator('#ta-accent-list [role="option"]');
    assert.equal(await options.count(), 17);
    assert.equal(await options.nth(11).getAttribute('aria-selected'), 'true');
    await options.nth(1).click();
    assert.equal(await page.locator('#ta-accent-list').count(), 0);
    assert.equal(await page.locator('#ta-accent-button').innerText(), 'Alcudia\n▾');

    await page.locator('#ta-mode-button').click();
    const modeIcon = page.locator('#ta-mode-button [data-icon]');
    assert.equal(await modeIcon.getAttribute('data-icon'), 'sun');

    await page.locator('#ta-language-button').click();
    await page.locator('#ta-language-list').getByText('Deutsch').click();
    assert.equal(await page.locator('#ta-language-list').count(), 0);
    assert.deepEqual(await root(), ['alcudia', 'light', 'de']);
    await page.close();
  });

  it('shows the placeholder version when "app_version" fails, else its answer', async () => {
    for (const [answers, shown] of [
      [{}, 'Version 35.0924'],
      [{ app_version: '35.1201' }, 'Version 35.1201'],
    ]) {
      const { page } = await shell({ answers });
      await page.waitForFunction(() => window.__calls.includes('app_version'));
      await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
      assert.equal(await page.locator('#ta-version').innerText(), shown);
      await page.close();
    }
  });

  it('disables the location selector while no location is saved', async () => {
    const { page } = await shell();
    const selector = page.locator('#ta-location-button');
    assert.equal(await selector.isDisabled(), true);
    assert.equal(await selector.getAttribute('aria-label'), 'Location');
    assert.equal(await selector.innerText(), 'No location saved yet.');
    await page.close();
  });

  it('loads a chosen location unless it is the active one', async () => {
    // The one card of a first start has no zone, so "Hall" matches it.
    const locations = [
      { id: 'loc-hall', name: 'Hall', players: [{ name: 'Hall 1', ip: '', zone: '' }] },
      {
        id: 'loc-foyer',
        name: 'Foyer',
        players: [{ name: 'Foyer 1', ip: '10.0.0.5', zone: 'Foyer' }],
      },
    ];
    const { page, errors } = await shell({ answers: { load_settings: { locations } } });
    const selector = page.locator('#ta-location-button');
    const list = page.locator('#ta-location-list');
    const toasts = page.locator('#ta-toaster .toast');
    assert.equal(await selector.isDisabled(), false);
    assert.equal(await selector.innerText(), 'Hall');

    await selector.click();
    const options = list.locator('[role="option"]');
    assert.deepEqual(await options.allInnerTexts(), ['Hall', 'Foyer']);
    assert.equal(await options.nth(0).getAttribute('aria-selected'), 'true');
    await options.nth(0).click();
    assert.equal(await list.count(), 0);
    assert.equal(await focusedId(page), 'ta-location-button');
    assert.equal(await toasts.count(), 0);
    assert.equal(await page.locator('#ta-cards article').getAttribute('aria-label'), 'Player 1');

    await selector.click();
    await page.keyboard.press('Escape');
    assert.equal(await list.count(), 0);
    assert.equal(await focusedId(page), 'ta-location-button');

    await selector.click();
    await page.mouse.click(640, 300);
    assert.equal(await list.count(), 0);

    await selector.click();
    await options.nth(1).click();
    assert.equal(await list.count(), 0);
    assert.equal(await selector.innerText(), 'Foyer');
    assert.equal(await toasts.innerText(), 'Loaded “Foyer”');
    assert.equal(await page.locator('#ta-cards article').getAttribute('aria-label'), 'Foyer 1');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('gives the mixer row no height and no mixer while it is closed', async () => {
    const { page } = await shell();
    const row = page.locator('#ta-mixer-row');
    const height = () => row.evaluate((element) => element.getBoundingClientRect().height);
    assert.equal(await height(), 0);
    assert.equal(await page.locator('#ta-mixer').count(), 0);

    await page.locator('#ta-mixer-toggle').click();
    await page.locator('#ta-mixer').waitFor();
    await page.waitForFunction(
      () => document.getElementById('ta-mixer-row').getBoundingClientRect().height === 240,
    );
    assert.equal(await page.locator('#ta-mixer-toggle').getAttribute('title'), 'Hide the mixer');

    await page.locator('#ta-mixer-toggle').click();
    assert.equal(await page.locator('#ta-mixer').count(), 0);
    await page.waitForFunction(
      () => document.getElementById('ta-mixer-row').getBoundingClientRect().height === 0,
    );
    assert.equal(await page.locator('#ta-mixer-toggle').getAttribute('title'), 'Show the mixer');
    await page.close();
  });
});
