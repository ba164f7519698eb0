import { beforeEach, describe, expect, it, vi } from 'vitest';

import { en } from '../../src/lib/i18n/catalogues/en.ts';
import { setLocale, translate } from '../../src/lib/i18n/locale/index.ts';

async function localeModule() {
  vi.resetModules();
  return import('../../src/lib/i18n/locale/index.ts');
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.lang = 'en';
});

describe('translate', () => {
  it.each([
    ['a message', 'splash.tagline', undefined, 'Every zone, one surface'],
    ['a missing key', 'splash.nothing', undefined, 'splash.nothing'],
    ['a missing group', 'nope.tagline', undefined, 'nope.tagline'],
    ['a group rather than a text', 'splash', undefined, 'splash'],
    ['a path past a text', 'splash.tagline.more', undefined, 'splash.tagline.more'],
    ['an inherited name', 'config.constructor', undefined, 'config.constructor'],
    ['one placeholder', 'config.zonesFound', { count: 3 }, '3 zone(s) found'],
    [
      'a value with replacement patterns',
      'config.loadLocationLabel',
      { name: "$& $' $$" },
      "Load $& $' $$",
    ],
    ['other braces kept', 'config.discoverFailed', { count: 1 }, 'Zone search failed: {error}'],
    ['no values leaves placeholders', 'player.playFailed', undefined, 'Could not start “{title}”.'],
    ['values for a missing key', 'a.{n}', { n: 2 }, 'a.2'],
  ])('%s', (_name, key, values, text) => {
    expect(translate(key, values)).toBe(text);
  });

  it('replaces every occurrence, name by name in the order given', () => {
    expect(translate('x.{n}-{n}', { n: 7 })).toBe('x.7-7');
    expect(translate('{a}{b}', { a: '{b}', b: 'B' })).toBe('BB');
  });

  it('falls back to English for a language without its own catalogue', () => {
    setLocale('de');
    expect(translate('common.close')).toBe('Close');
    setLocale('en');
  });
});

describe('English catalogue', () => {
  it('holds 154 texts in its 12 groups', () => {
    const counts = Object.fromEntries(
      Object.entries(en).map(([group, keys]) => [group, Object.keys(keys).length]),
    );
    expect(counts).toEqual({
      common: 2,
      splash: 1,
      topbar: 8,
      update: 8,
      about: 6,
      news: 2,
      manual: 1,
      feedback: 18,
      config: 66,
      grid: 3,
      mixer: 3,
      player: 36,
    });
    for (const keys of Object.values(en))
      for (const text of Object.values(keys))
        expect(typeof text === 'string' && text.length > 0).toBe(true);
  });
});

describe('locale', () => {
  it.each([
    ['a known code', 'nl', 'nl'],
    ['an unknown code', 'xx', 'en'],
    ['a code in capitals', 'DE', 'en'],
    ['nothing stored', null, 'en'],
  ])('loads %s from local storage', async (_name, stored, id) => {
    if (stored !== null) localStorage.setItem('ixo.locale', stored);
    const l = await localeModule();
    l.loadLocale();
    expect(l.locale.id).toBe(id);
    expect(document.documentElement.lang).toBe(id);
  });

  it('sets only the seven codes, remembering each', async () => {
    const l = await localeModule();
    l.setLocale('pt');
    l.setLocale('klingon');
    l.setLocale(3);
    expect(l.locale.id).toBe('pt');
    expect(document.documentElement.lang).toBe('pt');
    expect(localStorage.getItem('ixo.locale')).toBe('pt');
  });

  it('goes on without local storage', async () => {
    const l = await localeModule();
    const failing = () => {
      throw new Error('storage disabled');
    };
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(failing);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(failing);
    l.loadLocale();
    l.setLocale('it');
    expect(l.locale.id).toBe('it');
    expect(document.documentElement.lang).toBe('it');
  });
});
