// The seven user manuals under public/manual/: one structure in every language, the
// shared stylesheet beside them, links that land on a section, and the About panel's
// notices in the manual's own language.

import { beforeAll, describe, expect, it } from 'vitest';

import { de } from '../../src/lib/i18n/catalogues/de.ts';
import { en } from '../../src/lib/i18n/catalogues/en.ts';
import { es } from '../../src/lib/i18n/catalogues/es.ts';
import { fr } from '../../src/lib/i18n/catalogues/fr.ts';
import { it as italian } from '../../src/lib/i18n/catalogues/it.ts';
import { nl } from '../../src/lib/i18n/catalogues/nl.ts';
import { pt } from '../../src/lib/i18n/catalogues/pt.ts';

// The manual folder's files as text, by their path from this test.
const FOLDER = '../../public/manual/';
const FILES = import.meta.glob('../../public/manual/*', {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// The navigation's four headings and the sections each one links, in order.
const NAVIGATION = [
  ['overview', 'layout'],
  ['zones', 'players'],
  ['loading', 'transport', 'mixer', 'mysonos', 'automation', 'grouping'],
  ['remote', 'appearance', 'troubleshooting'],
];
const SECTIONS = NAVIGATION.flat();

const MANUALS = [
  { code: 'en', messages: en },
  { code: 'de', messages: de },
  { code: 'es', messages: es },
  { code: 'fr', messages: fr },
  { code: 'it', messages: italian },
  { code: 'nl', messages: nl },
  { code: 'pt', messages: pt },
];

function readManual(code: string): Document {
  const html = FILES[`${FOLDER}user_manual_${code}.html`];
  if (html === undefined) throw new Error(`no manual for ${code}`);
  return new DOMParser().parseFromString(html, 'text/html');
}

function text(element: Element | null): string {
  return (element?.textContent ?? '').replace(/[ \t\r\n]+/g, ' ').trim();
}

// Each navigation heading with the fragments of the links that follow it.
function navigationGroups(doc: Document): string[][] {
  const groups: string[][] = [];
  for (const element of doc.querySelectorAll('nav h2, nav a')) {
    if (element.tagName === 'H2') groups.push([]);
    else groups.at(-1)?.push(element.getAttribute('href') ?? '');
  }
  return groups;
}

it('the manuals share the stylesheet in their folder', () => {
  expect(Object.keys(FILES)).toContain(`${FOLDER}manual.css`);
});

describe.each(MANUALS)('user manual $code', ({ code, messages }) => {
  let doc: Document;
  beforeAll(() => {
    doc = readManual(code);
  });

  it('is UTF-8 in its own language', () => {
    expect(doc.querySelector('head meta[charset]')?.getAttribute('charset')?.toLowerCase()).toBe(
      'utf-8',
    );
    expect(doc.documentElement.lang).toBe(code);
  });

  it('links manual.css from its own folder and nothing else', () => {
    const sheets = [...doc.querySelectorAll('link')].map((link) => link.getAttribute('href'));
    expect(sheets).toEqual(['manual.css']);
  });

  it('holds the thirteen sections in order, each id once', () => {
    expect([...doc.querySelectorAll('main section')].map((section) => section.id)).toEqual(
      SECTIONS,
    );
    const ids = [...doc.querySelectorAll('[id]')].map((element) => element.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('links every section under the four navigation headings', () => {
    expect(navigationGroups(doc)).toEqual(NAVIGATION.map((group) => group.map((id) => `#${id}`)));
  });

  it('lands every link on an anchor of the page', () => {
    const links = [...doc.querySelectorAll('a')].map((link) => link.getAttribute('href') ?? '');
    expect(links.length).toBeGreaterThan(0);
    for (const href of links) {
      expect(href, href).toMatch(/^#./);
      expect(doc.getElementById(href.slice(1)), href).not.toBeNull();
    }
  });

  it('opens with the title, its subtitle, the introduction and the About notices', () => {
    expect(text(doc.querySelector('main h1'))).toBe('Velantrix Tavori');
    expect(text(doc.querySelector('main .subtitle'))).toBe(messages.manual.title);
    expect(text(doc.querySelector('main .intro'))).not.toBe('');
    expect([...doc.querySelectorAll('main .notice p')].map(text)).toEqual([
      messages.about.disclaimer,
      messages.about.licensedContent,
    ]);
  });
});
