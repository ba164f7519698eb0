import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { de } from '../../src/lib/i18n/catalogues/de.ts';
import { en } from '../../src/lib/i18n/catalogues/en.ts';
import { LOCALES, setLocale, translate } from '../../src/lib/i18n/locale/index.ts';
import { CATALOGUES } from '../../src/lib/i18n/locale/translate.ts';

async function localeModule() {
  vi.resetModules();
  return import('../../src/lib/i18n/locale/index.ts');
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.lang = 'en';
});
afterEach(() => setLocale('en'));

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

  it('speaks the current language', () => {
    setLocale('de');
    expect(translate('common.close')).toBe('Schließen');
    expect(translate('config.playerNameLabel', { n: 4 })).toBe('Player 4');
    setLocale('fr');
    expect(translate('config.zonesFound', { count: 3 })).toBe('Zones trouvées\u00a0: 3');
  });

  it('shows English for a key German lacks, and the key when English lacks it too', () => {
    const close = de.common.close;
    const tagline = en.splash.tagline;
    setLocale('de');
    try {
      delete (de.common as Record<string, string>).close;
      expect(translate('common.close')).toBe('Close');
      delete (de.splash as Record<string, string>).tagline;
      delete (en.splash as Record<string, string>).tagline;
      expect(translate('splash.tagline')).toBe('splash.tagline');
    } finally {
      de.common.close = close;
      de.splash.tagline = tagline;
      en.splash.tagline = tagline;
    }
  });
});

// Every message the page's sources name by a literal key, with the file it is in.
function keysUsedBySources(): Map<string, string> {
  const sources = import.meta.glob(['../../src/**/*.{ts,svelte}', '!**/catalogues/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>;
  const used = new Map<string, string>();
  const call = /(?<![\w$.])(?:translate|t)\(\s*(['"`])([^'"`$\\]+)\1/g;
  for (const [path, text] of Object.entries(sources))
    for (const match of text.matchAll(call)) used.set(match[2], path);
  return used;
}

const placeholders = (text: string) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort();

describe('catalogues', () => {
  it('hold a text in English for every key the page uses', () => {
    const used = keysUsedBySources();
    expect(used.get('splash.tagline')).toMatch(/Splash\.svelte$/); // the scan reads components
    const messages = en as Record<string, Record<string, string>>;
    const unknown = [...used]
      .filter(([key]) => {
        const [group, name, ...rest] = key.split('.');
        return rest.length > 0 || typeof messages[group]?.[name] !== 'string';
      })
      .map(([key, file]) => `${key} (${file})`);
    expect(unknown).toEqual([]);
  });

  it('are the seven languages', () => {
    expect(Object.keys(CATALOGUES).sort()).toEqual([...LOCALES].sort());
  });

  it.each(LOCALES.map((code) => [code]))(
    '%s has every English key with its placeholders, and no empty text',
    (code) => {
      const catalogue = CATALOGUES[code];
      expect(Object.keys(catalogue)).toEqual(Object.keys(en));
      for (const [group, messages] of Object.entries(en)) {
        expect(Object.keys(catalogue[group]).sort(), group).toEqual(Object.keys(messages).sort());
        for (const [key, english] of Object.entries(messages)) {
          const text = catalogue[group][key];
          expect(typeof text === 'string' && text.trim() !== '', `${group}.${key}`).toBe(true);
          expect(placeholders(text), `${group}.${key}`).toEqual(placeholders(english));
        }
      }
    },
  );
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

  it('names each language in itself, in the order of the picker', async () => {
    const l = await localeModule();
    expect(l.LOCALES.map((code) => [code, l.LOCALE_NAMES[code]])).toEqual([
      ['en', 'English'],
      ['de', 'Deutsch'],
      ['es', 'Español'],
      ['fr', 'Français'],
      ['it', 'Italiano'],
      ['nl', 'Nederlands'],
      ['pt', 'Português'],
    ]);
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
