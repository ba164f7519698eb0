// Escape where the focus is not in the page's own elements: inside the framed
// documents of the manual and the version history, and anywhere while the bottom
// bar's location list is open.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openFromMenu, openShell, useBrowser } from './harness.mjs';

describe('Escape in the browser', () => {
  const browser = useBrowser();

  const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');

  // Puts the focus into the framed document of `panel` and presses Escape there.
  async function escapeInsideFrame(page, panel) {
    const frame = page.frameLocator(`#${panel} iframe`);
    await frame.locator('body section, body h1').first().waitFor();
    await frame.locator('body').click({ position: { x: 40, y: 40 } });
    assert.equal(
      await page.evaluate((panel) => document.activeElement?.closest(`#${panel}`) !== null &&
        document.activeElement?.tagName === 'IFRAME', panel),
      true,
      'the focus is inside the frame',
    );
    await frame.locator('body').press('Escape');
  }

  it('closes the manual when Escape is pressed inside its document', async () => {
    const { page, errors } = await openShell(browser());
    await openFromMenu(page, 'manual');
    await escapeInsideFrame(page, 'ta-manual');
    await page.locator('#ta-manual').waitFor({ state: 'detached' });
    assert.equal(await focusedId(page), 'ta-menu-button');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('closes the version history when Escape is pressed inside its document, back to About', async () => {
    const { page, errors } = await openShell(browser(), { answers: { app_version: '35.0924' } });
    await openFromMenu(page, 'about');
    await page.locator('#ta-about-version').click();
    await escapeInsideFrame(page, 'ta-history');
    await page.locator('#ta-about').waitFor();
    await page.waitForFunction(() => !document.querySelector('#ta-history iframe'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('closes the location list on Escape with the focus away from the selector', async () => {
    const locations = [
      { id: 'loc-hall', name: 'Hall', players: [{ name: 'Hall 1', ip: '', zone: '' }] },
    ];
    const { page, errors } = await openShell(browser(), { answers: { load_settings: { locations } } });
    const list = page.locator('#ta-location-list');
    await page.locator('#ta-location-button').click();
    await list.waitFor();
    await page.evaluate(() => document.getElementById('ta-mixer-toggle').focus());
    await page.keyboard.press('Escape');
    assert.equal(await list.count(), 0);
    assert.equal(await focusedId(page), 'ta-location-button');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
