// The eleven shades of a palette, light to dark, built from the one colour a theme
// gives for shade 500, and the contrast colour that text on each shade takes.
import { fitToSrgb, formatOklch, parseOklch, type Oklch } from './oklch.ts';

export const SHADES = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950] as const;
export type Shade = (typeof SHADES)[number];

export interface Palette {
  shades: Record<Shade, string>;
  contrast: { dark: string; light: string };
  // Which of the two contrast colours text on each shade takes.
  contrastOf: Record<Shade, 'dark' | 'light'>;
}

// A palette as a theme gives it: the colour of shade 500, optionally with a hue that
// falls by up to `drift` degrees towards the dark end and rises as much towards the
// light end (yellows that deepen into orange), or every shade and both contrast
// colours spelled out.
export type PaletteInput =
  | string
  | { anchor: string; drift?: number }
  | { shades: readonly string[]; contrast: { dark: string; light: string } };

interface Curve {
  // How far each lighter shade lies from shade 500 towards `top`, and each darker
  // one from `bottom` towards shade 500.
  top: number;
  bottom: number;
  lightness: Record<Shade, number>;
  chroma: Record<Shade, number>;
}

// Accent palettes: light shades pale and soft, dark shades deep but still coloured.
const COLOUR: Curve = {
  top: 0.99,
  bottom: 0.16,
  lightness: {
    50: 0.96,
    100: 0.85,
    200: 0.67,
    300: 0.47,
    400: 0.25,
    500: 0,
    600: 0.87,
    700: 0.69,
    800: 0.49,
    900: 0.29,
    950: 0.13,
  },
  chroma: {
    50: 0.124,
    100: 0.31,
    200: 0.565,
    300: 0.79,
    400: 0.93,
    500: 1,
    600: 0.99,
    700: 0.915,
    800: 0.79,
    900: 0.593,
    950: 0.407,
  },
};

// Neutrals reach nearly white and nearly black, since the page's backgrounds and
// text are taken from their ends; their tint fades towards both.
const NEUTRAL: Curve = {
  top: 0.995,
  bottom: 0.1,
  lightness: {
    50: 0.98,
    100: 0.9,
    200: 0.74,
    300: 0.56,
    400: 0.34,
    500: 0,
    600: 0.8,
    700: 0.63,
    800: 0.44,
    900: 0.25,
    950: 0.08,
  },
  chroma: {
    50: 0.4,
    100: 0.65,
    200: 0.85,
    300: 1.05,
    400: 1.1,
    500: 1,
    600: 0.9,
    700: 0.8,
    800: 0.67,
    900: 0.53,
    950: 0.35,
  },
};

// Where each shade's hue lies between the light end (-1) and the dark end (1).
const HUE_TURN: Record<Shade, number> = {
  50: -1,
  100: -0.8,
  200: -0.6,
  300: -0.35,
  400: -0.15,
  500: 0,
  600: 0.2,
  700: 0.45,
  800: 0.7,
  900: 0.9,
  950: 1,
};

// Text on a shade at least this light is dark; on any darker shade it is light.
const DARK_TEXT_FROM = 0.7;

const LIGHT_CONTRAST = 'oklch(99% 0 0)';

function colour(text: string): Oklch {
  const parsed = parseOklch(text);
  if (!parsed) throw new Error(`not an OKLCH colour: ${text}`);
  return parsed;
}

function shadeOf(anchor: Oklch, shade: Shade, curve: Curve, drift: number): Oklch {
  const f = curve.lightness[shade];
  const l =
    shade < 500
      ? anchor.l + (curve.top - anchor.l) * f
      : shade > 500
        ? curve.bottom + (anchor.l - curve.bottom) * f
        : anchor.l;
  return fitToSrgb({ l, c: anchor.c * curve.chroma[shade], h: anchor.h - drift * HUE_TURN[shade] });
}

function contrastOf(shades: Record<Shade, string>): Record<Shade, 'dark' | 'light'> {
  const of = {} as Record<Shade, 'dark' | 'light'>;
  for (const shade of SHADES)
    of[shade] = colour(shades[shade]).l >= DARK_TEXT_FROM ? 'dark' : 'light';
  return of;
}

// The palette of a theme; shade 500 is the given colour, written as given.
export function buildPalette(input: PaletteInput, neutral = false): Palette {
  if (typeof input === 'object' && 'shades' in input) {
    if (input.shades.length !== SHADES.length) throw new Error('a palette has eleven shades');
    const pairs = SHADES.map((shade, i) => [shade, input.shades[i]]);
    const shades = Object.fromEntries(pairs) as Palette['shades'];
    return { shades, contrast: { ...input.contrast }, contrastOf: contrastOf(shades) };
  }
  const { anchor: text, drift = 0 } = typeof input === 'string' ? { anchor: input } : input;
  const anchor = colour(text);
  const curve = neutral ? NEUTRAL : COLOUR;
  const shades = {} as Palette['shades'];
  for (const shade of SHADES)
    shades[shade] = shade === 500 ? text : formatOklch(shadeOf(anchor, shade, curve, drift));
  const dark = formatOklch({ l: 0.1, c: Math.min(0.04, anchor.c / 2), h: anchor.h });
  return { shades, contrast: { dark, light: LIGHT_CONTRAST }, contrastOf: contrastOf(shades) };
}
