// What a person reads at the smallest window (1280x800) in every language: four
// cards side by side, nothing of the page's own texts cut inside a card, the bottom
// bar's location in full, and each card's name and zone in full in Configuration.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openFromMenu, openShell, useBrowser } from './harness.mjs';
import { emitStatus, openHousehold, report } from './card_bridge.mjs';

const LANGUAGES = ['en', 'de', 'es', 'fr', 'it', 'nl', 'pt'];

// Elements under `root` whose text (or a field's prompt) is wider than their box.
function cutTexts(root) {
  const measure = document.createElement('canvas').getContext('2d');
  const cut = [];
  for (const element of document.querySelectorAll(`${root} *`)) {
    const style = getComputedStyle(element);
    const label = `${element.tagName.toLowerCase()} "${(element.textContent || element.placeholder || '').trim().slice(0, 40)}"`;
    if (style.overflowX !== 'visible' && element.scrollWidth > element.clientWidth + 1) cut.push(label);
    if (element.placeholder) {
      measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (measure.measureText(element.placeholder).width > room) cut.push(`prompt of ${label}`);
    }
  }
  return cut;
}

const cardWidths = (page) =>
  page.$$eval('#ta-cards > article', (cards) =>
    cards.map((card) => Math.round(card.getBoundingClientRect().width)),
  );

describe('layout at the smallest window', () => {
  const browser = useBrowser();

  it('fits four cards of about 305 px, and a fifth scrolls in at 300 px', async () => {
    const cards = (count) =>
      Array.from({ length: count }, (_, i) => ({ name: `Zone ${i + 1}`, zone: `Zone ${i + 1}` }));
    for (const c of [
      { count: 4, widths: [305, 305, 305, 305], scrolls: false },
      { count: 5, widths: [300, 300, 300, 300, 300], scrolls: true },
    ]) {
      const { page } = await openHousehold(browser(), { cards: cards(c.count) });
      for (let n = 1; n <= c.count; n++) await emitStatus(page, report(n));
      assert.deepEqual(await cardWidths(page), c.widths, `${c.count} cards`);
      const scrolls = await page.$eval('#ta-cards', (strip) => strip.scrollWidth > strip.clientWidth);
      assert.equal(scrolls, c.scrolls, `${c.count} cards`);
      await page.close();
    }
  });

  it('cuts none of the texts of a 305 px card in any language', async () => {
    const cards = [1, 2, 3, 4].map((n) => ({ name: `Zone ${n}`, zone: `Zone ${n}` }));
    for (const language of LANGUAGES) {
      const { page } = await openHousehold(browser(), { cards, storage: { 'ixo.locale': language } });
      for (let n = 1; n <= 4; n++) await emitStatus(page, report(n, { title: 'T', artist: 'A' }));
      // One card shows its search field, the others their tabs.
      await page.locator('#ta-card-card-2 [data-tab="search"]').click();
      await page.locator('#ta-card-card-2 input[type="search"]').waitFor();
      assert.deepEqual(await cardWidths(page), [305, 305, 305, 305], language);
      assert.deepEqual(await page.evaluate(cutTexts, '#ta-cards'), [], language);
      await page.close();
    }
  });

  it('shows the whole location text of the bottom bar in any language', async () => {
    const hall = { id: 'loc-hall', name: 'Hall', players: [{ name: 'X', ip: '127.0.0.9', zone: 'X' }] };
    for (const language of LANGUAGES) {
      for (const locations of [[], [hall]]) {
        const { page } = await openShell(browser(), {
          storage: { 'ixo.locale': language },
          answers: { load_settings: { locations }, app_version: '35.0924' },
        });
        const trace = `${language}, ${locations.length} location(s)`;
        assert.deepEqual(await page.evaluate(cutTexts, '#ta-location-button'), [], trace);
        const overlap = await page.evaluate(() => {
          const right = document.getElementById('ta-location-button').getBoundingClientRect().right;
          return right > document.querySelector('#ta-bottombar .end').getBoundingClientRect().left;
        });
        assert.equal(overlap, false, `${trace}: the product line stays clear`);
        await page.close();
      }
    }
  });

  it('shows each card’s name and zone with its whole address in Configuration', async () => {
    const cards = [
      { name: 'Foyer Nord Lautsprecher', zone: 'Foyer Nord Lautsprecher' },
      { name: 'Studio A', zone: 'Studio A' },
    ];
    for (const language of LANGUAGES) {
      const { page } = await openHousehold(browser(), { cards, storage: { 'ixo.locale': language } });
      await openFromMenu(page, 'config');
      const zones = page.locator('#ta-config .card-rows select');
      await zones.first().waitFor();
      const shown = await zones.evaluateAll((selects) =>
        selects.map((select) => {
          const text = select.selectedOptions[0].textContent;
          const measure = document.createElement('canvas').getContext('2d');
          const style = getComputedStyle(select);
          measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          // The arrow takes about 1.5 rem at the right.
          return measure.measureText(text).width <= select.clientWidth - 24;
        }),
      );
      assert.deepEqual(shown, [true, true], language);
      assert.deepEqual(await page.evaluate(cutTexts, '#ta-config .card-rows'), [], language);
      await page.close();
    }
  });
});
