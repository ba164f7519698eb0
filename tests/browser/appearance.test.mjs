// Themes, modes and languages in the built page, in Debian's Chromium: the colours
// the semantic tokens compute to, every visible text following a language change in
// the same frame, and the choices surviving into the next start without a first
// frame in the default theme.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { fakeShell, openPage, pageModule, useBrowser } from './harness.mjs';

const DEFAULTS = ['illetes', 'dark', 'en'];
const TOKENS = ['--accent', '--accent-fg', '--bg', '--bg-card', '--bg-menu', '--fg', '--fg-muted'];

const SWATCHES = {
  alaro: 'oklch(0.735 0.100 65)',
  alcudia: 'oklch(0.744 0.163 172)',
  andratx: 'oklch(0.530 0.258 274)',
  banyalbufar: 'oklch(0.650 0.195 255)',
  bedinat: 'oklch(0.59 0.20 231)',
  cabrera: 'oklch(0.715 0.143 215.221)',
  capdepera: 'oklch(0.623 0.214 259)',
  deia: 'oklch(0.618 0.191 281)',
  dragonera: 'oklch(0.656 0.241 354.308)',
  formentor: 'oklch(0.554 0.046 257.417)',
  fornalutx: 'oklch(0.585 0.270 27)',
  illetes: 'oklch(0.760 0.177 59)',
  manacor: 'oklch(0.622 0.086 153)',
  palmanova: 'oklch(0.610 0.240 262)',
  sineu: 'oklch(0.520 0.230 272)',
  soller: 'oklch(0.585 0.233 277.117)',
  valdemossa: 'oklch(0.553 0.013 58.071)',
};

// The semantic tokens of illetes as its palettes and the mode table give them.
const ILLETES = {
  light: {
    '--accent': 'oklch(76% .177 59)',
    '--accent-fg': 'oklch(10% .04 59)',
    '--bg': 'oklch(99% .006 90)',
    '--bg-card': 'oklch(95.8% .01 92)',
    '--bg-menu': 'oklch(95.8% .01 92)',
    '--fg': 'oklch(21.5% .008 100)',
    '--fg-muted': 'oklch(57.3% .015 98)',
  },
  dark: {
    '--accent': 'oklch(76% .177 59)',
    '--accent-fg': 'oklch(10% .04 59)',
    '--bg': 'oklch(13.4% .005 100)',
    '--bg-card': 'oklch(21.5% .008 100)',
    '--bg-menu': 'oklch(30.5% .01 100)',
    '--fg': 'oklch(99% .006 90)',
    '--fg-muted': 'oklch(77.8% .017 97)',
  },
};

// The texts of a catalogue of the page, read from its source.
async function catalogue(code) {
  const module = await pageModule(`src/lib/i18n/catalogues/${code}.ts`);
  return Object.values(module[code]).flatMap((group) => Object.values(group));
}

// In the page: each token (or literal colour) as the browser computes it, and as the
// sRGB bytes it is drawn with.
function computeColours(colours) {
  const probe = document.body.appendChild(document.createElement('div'));
  const canvas = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  const result = {};
  for (const [name, value] of Object.entries(colours)) {
    probe.style.color = value;
    const computed = getComputedStyle(probe).color;
    canvas.fillStyle = computed;
    canvas.fillRect(0, 0, 1, 1);
    result[name] = { computed, rgb: [...canvas.getImageData(0, 0, 1, 1).data.slice(0, 3)] };
  }
  probe.remove();
  return result;
}

const tokenColours = (page) =>
  page.evaluate(computeColours, Object.fromEntries(TOKENS.map((t) => [t, `var(${t})`])));

// WCAG contrast ratio of two sRGB colours.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Records, from the first frame on, the root's choices, the body's background and the
// visible texts of each frame, in window.__frames.
function recordFrames() {
  window.__frames = [];
  const visibleTexts = () => {
    const texts = [];
    const walker = document.createTreeWalker(document.body ?? document, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data.trim();
      const parent = node.parentElement;
      if (!text || !parent || parent.closest('script, style')) continue;
      if (parent.getClientRects().length === 0) continue;
      if (Number(getComputedStyle(parent).opacity) === 0) continue;
      texts.push(text);
    }
    return texts;
  };
  const frame = () => {
    const root = document.documentElement;
    window.__frames.push({
      theme: root.dataset.theme,
      mode: root.dataset.mode,
      lang: root.lang,
      background: document.body ? getComputedStyle(document.body).backgroundColor : '',
      texts: visibleTexts(),
    });
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

describe('appearance in the browser', () => {
  const browser = useBrowser();
  let english;
  let german;
  before(async () => {
    [english, german] = await Promise.all([catalogue('en'), catalogue('de')]);
  });

  // Up means the shell is there and the splash has faded out: a fading splash still
  // shows the text of the moment it started to leave.
  const shellUp = async (page) => {
    await page.locator('#ta-shell').waitFor({ state: 'attached' });
    await page.locator('#ta-splash').waitFor({ state: 'detached' });
  };

  // The page script arrives late and every frame is recorded, so that the first frames
  // show what the pre-paint alone made of local storage.
  const lateScript = async (page) => {
    await page.route('**/*.js', (route) => setTimeout(() => route.continue(), 400));
    await page.addInitScript(recordFrames);
  };
  const framesBeforeScript = (frames) => frames.filter((frame) => !frame.texts.length);

  // Name, local storage, whether reading it fails, the first frames' theme, mode and
  // language, and the last frame's.
  const prePaint = [
    [
      'stored choices',
      { 'ixo.theme': 'deia', 'ixo.mode': 'light', 'ixo.locale': 'nl' },
      false,
      ['deia', 'light', 'nl'],
      ['deia', 'light', 'nl'],
    ],
    [
      'a theme that is no id, kept',
      { 'ixo.theme': 'nope' },
      false,
      ['nope', 'dark', 'en'],
      ['illetes', 'dark', 'en'],
    ],
    ['a mode in capitals', { 'ixo.mode': 'Light' }, false, DEFAULTS, DEFAULTS],
    [
      'local storage failing',
      { 'ixo.theme': 'deia', 'ixo.mode': 'light' },
      true,
      DEFAULTS,
      DEFAULTS,
    ],
  ];
  for (const [name, storage, storageFails, first, after] of prePaint) {
    it(`paints the first frames from ${name}, then the start-up load takes over`, async () => {
      const { page, errors } = await openPage(browser(), {
        storage,
        storageFails,
        prepare: lateScript,
      });
      await shellUp(page);
      const frames = await page.evaluate(() => window.__frames);
      const early = framesBeforeScript(frames);
      assert.ok(early.length > 0, 'frames before the page script ran');
      for (const frame of early) assert.deepEqual([frame.theme, frame.mode, frame.lang], first);
      const last = frames.at(-1);
      assert.deepEqual([last.theme, last.mode, last.lang], after);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  // Each frame's visible texts that belong to English alone and to German alone.
  const classify = (frames) => {
    const englishOnly = new Set(english.filter((text) => !german.includes(text)));
    const germanOnly = new Set(german.filter((text) => !english.includes(text)));
    return frames.map((frame) => ({
      english: frame.texts.filter((text) => englishOnly.has(text)),
      german: frame.texts.filter((text) => germanOnly.has(text)),
    }));
  };

  // No frame shows texts of both languages, and the last one no English text at all.
  const assertSwitchedAtOnce = (kinds) => {
    assert.deepEqual(
      kinds.filter((k) => k.english.length > 0 && k.german.length > 0),
      [],
    );
    assert.deepEqual(kinds.at(-1).english, [], 'no English text is left');
    assert.ok(kinds.at(-1).german.length > 0);
  };

  for (const mode of ['dark', 'light']) {
    it(`computes the semantic tokens of illetes in ${mode} mode from its palettes`, async () => {
      const { page, errors } = await openPage(browser(), { storage: { 'ixo.mode': mode } });
      await shellUp(page);
      const actual = await tokenColours(page);
      const expected = await page.evaluate(computeColours, ILLETES[mode]);
      for (const token of TOKENS) assert.deepEqual(actual[token], expected[token], token);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('changes the computed colours of the tokens with the theme and with the mode', async () => {
    const { page, errors } = await openPage(browser(), {
      holdSettings: true,
      answers: { show_main_window: null },
    });
    await page.waitForFunction(() => window.__calls.includes('load_settings'));
    const before = await tokenColours(page);
    await page.evaluate(() => window.__releaseSettings({ theme: 'alcudia', mode: 'dark' }));
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'alcudia');
    const themed = await tokenColours(page);
    const swatch = await page.evaluate(computeColours, { swatch: SWATCHES.alcudia });
    assert.deepEqual(themed['--accent'], swatch.swatch);
    for (const token of TOKENS)
      assert.notDeepEqual(themed[token].computed, before[token].computed, `${token}: theme`);
    await page.evaluate(() => document.documentElement.setAttribute('data-mode', 'light'));
    const light = await tokenColours(page);
    assert.deepEqual(light['--accent'], themed['--accent']);
    for (const token of ['--bg', '--bg-card', '--bg-menu', '--fg', '--fg-muted'])
      assert.notDeepEqual(light[token].computed, themed[token].computed, `${token}: mode`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('gives every theme its swatch as primary 500 and readable text in both modes', async () => {
    const { page } = await openPage(browser());
    await shellUp(page);
    const unreadable = [];
    for (const [id, swatch] of Object.entries(SWATCHES)) {
      for (const mode of ['light', 'dark']) {
        await page.evaluate(
          ([id, mode]) => {
            document.documentElement.setAttribute('data-theme', id);
            document.documentElement.setAttribute('data-mode', mode);
          },
          [id, mode],
        );
        const c = await page.evaluate(computeColours, {
          primary: 'var(--primary-500)',
          swatch,
          ...Object.fromEntries(TOKENS.map((t) => [t, `var(${t})`])),
        });
        assert.deepEqual(c.primary, c.swatch, `${id}: primary 500`);
        const pairs = [
          ['--fg', '--bg', 7],
          ['--fg', '--bg-card', 7],
          ['--fg', '--bg-menu', 7],
          ['--fg-muted', '--bg-card', 3.5],
          ['--accent-fg', '--accent', 3],
        ];
        for (const [text, background, least] of pairs) {
          const ratio = contrast(c[text].rgb, c[background].rgb);
          if (ratio < least)
            unreadable.push(`${id} ${mode}: ${text} on ${background} ${ratio.toFixed(2)}`);
        }
      }
    }
    assert.deepEqual(unreadable, []);
    await page.close();
  });

  it('changes every visible text to the new language in the same frame', async () => {
    const { page, errors } = await openPage(browser(), {
      holdSettings: true,
      answers: { show_main_window: null },
    });
    await page.evaluate(recordFrames);
    await page.locator('#ta-splash').waitFor();
    await page.waitForFunction(() => window.__frames.length > 2);
    await page.evaluate(() => window.__releaseSettings({ language: 'de' }));
    await shellUp(page);
    await page.locator('#ta-splash').waitFor({ state: 'detached' });
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    const frames = await page.evaluate(() => window.__frames);
    const kinds = classify(frames);
    assert.ok(kinds[0].english.length > 0, 'the splash speaks English first');
    assertSwitchedAtOnce(kinds);
    assert.equal(frames.at(-1).lang, 'de');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('changes every visible text of the shell at once when a language is picked', async () => {
    // A readable document, so that no start-up toast (a text of its moment) is showing.
    const { page, errors } = await openPage(browser(), { answers: { load_settings: {} } });
    await shellUp(page);
    await page.evaluate(recordFrames);
    await page.waitForFunction(() => window.__frames.length > 2);
    await page.locator('#ta-language-button').click();
    await page.locator('#ta-language-list [role="option"][lang="de"]').click();
    await page.waitForFunction(() => document.documentElement.lang === 'de');
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    const kinds = classify(await page.evaluate(() => window.__frames));
    assert.ok(kinds[0].english.length > 1, 'the shell speaks English first');
    assertSwitchedAtOnce(kinds);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('starts again with the chosen theme, mode and language from the first frame', async () => {
    const first = await openPage(browser(), {
      answers: { load_settings: { theme: 'soller', mode: 'light', language: 'pt' } },
    });
    await shellUp(first.page);
    const settled = await first.page.evaluate(
      () => getComputedStyle(document.body).backgroundColor,
    );
    await first.page.close();

    // The next start: local storage as the first left it, and no settings document.
    const page = await browser().context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.addInitScript(fakeShell, { answers: {}, holdSettings: false });
    await lateScript(page);
    await page.goto(browser().base);
    await shellUp(page);
    const frames = await page.evaluate(() => window.__frames);
    assert.ok(framesBeforeScript(frames).length > 0, 'frames before the page script ran');
    for (const frame of frames) {
      assert.deepEqual([frame.theme, frame.mode, frame.lang], ['soller', 'light', 'pt']);
      assert.equal(frame.background, settled);
    }
    const texts = frames.at(-1).texts;
    const portuguese = await catalogue('pt');
    assert.ok(texts.some((text) => portuguese.includes(text) && !english.includes(text)));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
