// The user manuals of the page build opened on their own in Chromium: read as UTF-8,
// styled by manual.css with the page's own Inter files (both resolved from /manual/),
// and recoloured by the theme the User Manual panel writes into them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startBrowser } from './harness.mjs';

const LOCALES = ['en', 'de', 'es', 'fr', 'it', 'nl', 'pt'];

let browser;
let page;

before(async () => {
  browser = await startBrowser({ width: 1140, height: 860 });
  page = await browser.context.newPage();
});

after(async () => {
  await browser?.close();
});

async function openManual(locale) {
  const failed = [];
  const onResponse = (response) => {
    if (!response.ok()) failed.push(`${response.status()} ${response.url()}`);
  };
  page.on('response', onResponse);
  await page.goto(`${browser.base}manual/user_manual_${locale}.html`);
  const fonts = await page.evaluate(async () => {
    // A face that cannot be fetched rejects the load; its status then says so.
    await document.fonts.load('15px "Inter Variable"').catch(() => {});
    await document.fonts.load('italic 15px "Inter Variable"').catch(() => {});
    return [...document.fonts].map((face) => `${face.style} ${face.status}`);
  });
  page.off('response', onResponse);
  return { failed, fonts };
}

test('each manual reads as UTF-8 and loads its stylesheet and both Inter faces', async () => {
  for (const locale of LOCALES) {
    const { failed, fonts } = await openManual(locale);
    assert.deepEqual(failed, [], locale);
    assert.deepEqual(fonts.sort(), ['italic loaded', 'normal loaded'], locale);
    const shown = await page.evaluate(() => {
      const body = getComputedStyle(document.body);
      const nav = getComputedStyle(document.querySelector('nav'));
      return {
        charset: document.characterSet,
        font: `${body.fontSize}/${body.lineHeight} ${body.fontFamily.split(',')[0]}`,
        nav: `${nav.position} ${nav.width}`,
      };
    });
    assert.deepEqual(
      shown,
      { charset: 'UTF-8', font: '15px/24.75px "Inter Variable"', nav: 'fixed 250px' },
      locale,
    );
  }
});

test('a theme written into the manual recolours it, the shades it leaves out included', async () => {
  await openManual('en');
  const colours = () =>
    page.evaluate(() => ({
      page: getComputedStyle(document.body).backgroundColor,
      tag: getComputedStyle(document.querySelector('.tag')).backgroundColor,
    }));
  const standalone = await colours();
  assert.deepEqual(standalone, { page: 'rgb(20, 21, 15)', tag: 'rgb(42, 36, 22)' });

  await page.evaluate(() => {
    const style = document.createElement('style');
    style.id = 'vt-manual-theme';
    style.textContent =
      ':root{--accent:#1e6fb8;--accent2:#164f84;--bg:#fafafa;--bg-card:#f0f0f0;--fg:#111111;--fg-muted:#6b7280;--border:#d4d4d4}';
    document.head.append(style);
  });
  const themed = await colours();
  assert.equal(themed.page, 'rgb(250, 250, 250)');
  assert.notEqual(themed.tag, standalone.tag);
});
