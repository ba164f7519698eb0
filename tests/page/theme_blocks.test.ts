import { describe, expect, it } from 'vitest';

import { themeBlocks } from '../../src/lib/theme/blocks.ts';
import { parseOklch } from '../../src/lib/theme/oklch.ts';
import { SCHEMES } from '../../src/lib/theme/schemes.ts';
import { themeBlocksPlugin } from '../../src/lib/theme/vite-plugin.ts';

const SHADES = ['50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950'];
const PALETTES = ['primary', 'secondary', 'tertiary', 'success', 'warning', 'error', 'neutral'];

// The stylesheet's theme blocks as written by the build: theme id -> property -> value.
function blocks(): Map<string, Map<string, string>> {
  const css = themeBlocks(SCHEMES);
  const found = new Map<string, Map<string, string>>();
  for (const [, id, body] of css.matchAll(/\[data-theme='([a-z]+)'\] \{([^}]*)\}/g)) {
    expect(found.has(id), `one block for ${id}`).toBe(false);
    const properties = new Map<string, string>();
    for (const [, name, value] of body.matchAll(/(--[a-z0-9-]+): ([^;]+);/g))
      properties.set(name, value);
    found.set(id, properties);
  }
  return found;
}

// The same colour, however its lightness is written (0.76 or 76%).
function sameColour(actual: string | undefined, expected: string) {
  const [a, e] = [parseOklch(actual ?? ''), parseOklch(expected)];
  expect(a, `${actual} is a colour`).toBeDefined();
  expect(a!.l).toBeCloseTo(e!.l, 6);
  expect(a!.c).toBeCloseTo(e!.c, 6);
  expect(a!.h).toBeCloseTo(e!.h, 6);
}

const ILLETES = {
  primary: [
    'oklch(97.8% .022 73)',
    'oklch(95.2% .055 71)',
    'oklch(91.2% .1 68)',
    'oklch(86.6% .14 64)',
    'oklch(81.8% .165 61)',
    'oklch(76% .177 59)',
    'oklch(68% .175 55)',
    'oklch(57% .162 50)',
    'oklch(45% .14 45)',
    'oklch(32.5% .105 40)',
    'oklch(22.5% .072 38)',
  ],
  neutral: [
    'oklch(99% .006 90)',
    'oklch(95.8% .01 92)',
    'oklch(88.3% .013 93)',
    'oklch(80.8% .016 95)',
    'oklch(77.8% .017 97)',
    'oklch(57.3% .015 98)',
    'oklch(49% .013 100)',
    'oklch(40.4% .012 100)',
    'oklch(30.5% .01 100)',
    'oklch(21.5% .008 100)',
    'oklch(13.4% .005 100)',
  ],
};

describe('theme blocks', () => {
  const all = blocks();

  it('are one per theme, in the order of the picker', () => {
    expect([...all.keys()]).toEqual(SCHEMES.map((scheme) => scheme.id));
    expect(all.size).toBe(17);
  });

  it.each(SCHEMES.map((scheme) => [scheme.id, scheme.swatch]))(
    '%s: primary 500 is its swatch; seven palettes of eleven darkening shades with contrasts',
    (id, swatch) => {
      const block = all.get(id)!;
      sameColour(block.get('--primary-500'), swatch);
      for (const palette of PALETTES) {
        const lightness = SHADES.map(
          (shade) => parseOklch(block.get(`--${palette}-${shade}`) ?? '')?.l,
        );
        expect(lightness.every((l) => l !== undefined), `${palette} shades`).toBe(true);
        for (let i = 1; i < lightness.length; i++)
          expect(lightness[i]!, `${palette}-${SHADES[i]}`).toBeLessThan(lightness[i - 1]!);
        expect(parseOklch(block.get(`--${palette}-contrast-dark`) ?? '')!.l).toBeLessThan(0.2);
        expect(parseOklch(block.get(`--${palette}-contrast-light`) ?? '')!.l).toBeGreaterThan(0.95);
        for (const shade of SHADES)
          expect(block.get(`--${palette}-contrast-${shade}`), `${palette}-${shade}`).toMatch(
            new RegExp(`^var\\(--${palette}-contrast-(dark|light)\\)$`),
          );
      }
      expect(Number(block.get('--heading-font-weight'))).toBeGreaterThanOrEqual(400);
      expect(Number(block.get('--heading-font-weight'))).toBeLessThanOrEqual(700);
      expect(block.get('--base-font-family')).toMatch(/^'Inter Variable', Inter, .*sans-serif$/);
      expect(
        ['--spacing', '--text-scaling', '--radius-base', '--radius-container'].map((p) =>
          block.get(p),
        ),
      ).toEqual(['0.25rem', '1.067', '0.375rem', '0.5rem']);
      expect(
        ['--default-border-width', '--default-divider-width', '--default-ring-width'].map((p) =>
          block.get(p),
        ),
      ).toEqual(['1px', '1px', '1px']);
    },
  );

  it('give illetes its published palettes, contrasts and typography', () => {
    const block = all.get('illetes')!;
    for (const palette of ['primary', 'neutral'] as const)
      for (const [i, shade] of SHADES.entries())
        sameColour(block.get(`--${palette}-${shade}`), ILLETES[palette][i]);
    sameColour(block.get('--primary-contrast-dark'), 'oklch(10% .04 59)');
    sameColour(block.get('--neutral-contrast-dark'), 'oklch(10% .008 100)');
    sameColour(block.get('--primary-contrast-light'), 'oklch(99% 0 0)');
    sameColour(block.get('--neutral-contrast-light'), 'oklch(99% 0 0)');
    const contrastOf = (palette: string) =>
      SHADES.map(
        (shade) => block.get(`--${palette}-contrast-${shade}`)?.match(/(dark|light)\)$/)?.[1],
      );
    expect(contrastOf('primary')).toEqual([...Array(6).fill('dark'), ...Array(5).fill('light')]);
    expect(contrastOf('neutral')).toEqual([...Array(5).fill('dark'), ...Array(6).fill('light')]);
    for (const [palette, colour] of [
      ['secondary', 'oklch(65% .015 97)'],
      ['tertiary', 'oklch(65% .11 212)'],
      ['success', 'oklch(65% .175 147)'],
      ['warning', 'oklch(65% .154 85)'],
      ['error', 'oklch(65% .202 21)'],
    ])
      sameColour(block.get(`--${palette}-500`), colour);
    expect(
      Object.fromEntries(
        [
          '--base-font-color',
          '--base-font-color-dark',
          '--body-background-color',
          '--body-background-color-dark',
          '--heading-font-color',
          '--heading-font-color-dark',
          '--heading-font-weight',
        ].map((p) => [p, block.get(p)]),
      ),
    ).toEqual({
      '--base-font-color': 'var(--neutral-700)',
      '--base-font-color-dark': 'var(--neutral-200)',
      '--body-background-color': 'var(--neutral-100)',
      '--body-background-color-dark': 'var(--neutral-900)',
      '--heading-font-color': 'var(--neutral-900)',
      '--heading-font-color-dark': 'oklch(100% 0 0)',
      '--heading-font-weight': '400',
    });
    expect(block.get('--heading-font-family')).toBe("'dhd-font', 'Inter Variable', Inter");
  });

  it('reach the build as a stylesheet of their own', async () => {
    const plugin = themeBlocksPlugin();
    const call = (hook: unknown, ...args: unknown[]) =>
      (hook as (...a: unknown[]) => unknown)(...args);
    const id = call(plugin.resolveId, 'virtual:theme-blocks.css');
    expect(id).toEqual(expect.stringMatching(/theme-blocks\.css$/));
    expect(call(plugin.resolveId, './app.css')).toBeUndefined();
    expect(call(plugin.load, id)).toBe(themeBlocks(SCHEMES));
  });
});
