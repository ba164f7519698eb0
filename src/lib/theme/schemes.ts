// The seventeen accent themes, in the order of the picker: one small record each,
// from which the page's build writes the theme blocks of the stylesheet. Shade 500
// of the primary palette is the swatch; every other palette is given by its shade
// 500 and built out to eleven shades (or spelled out in full, as for illetes).
import type { PaletteInput, Shade } from './palette.ts';

export type HeadingWeight = 400 | 500 | 600 | 700;

export interface Scheme {
  id: string;
  swatch: string;
  // The primary palette is built from the swatch, its hue turning by `drift`
  // degrees towards the dark end, unless it is spelled out.
  primary?: { drift: number } | Exclude<PaletteInput, string | { anchor: string }>;
  secondary: PaletteInput;
  tertiary: PaletteInput;
  success: PaletteInput;
  warning: PaletteInput;
  error: PaletteInput;
  neutral: PaletteInput;
  heading: { font: string; weight: HeadingWeight };
  // The neutral shades of base text and of the body background in each mode.
  text: { light: Shade; dark: Shade };
  background: { light: Shade; dark: Shade };
}

const INTER = "'Inter Variable', Inter";
const SANS = `${INTER}, ui-sans-serif, system-ui, sans-serif`;
const OLD_STYLE =
  "'Iowan Old Style', 'Palatino Linotype', Palatino, 'URW Palladio L', P052, Georgia, serif";
const TRANSITIONAL = "Charter, 'Bitstream Charter', 'Sitka Text', Cambria, Georgia, serif";
const GEOMETRIC = `Avenir, Montserrat, Corbel, 'URW Gothic', ${INTER}, sans-serif`;
const ROUNDED = `ui-rounded, 'SF Pro Rounded', Nunito, 'Varela Round', ${INTER}, sans-serif`;
const HUMANIST = `Seravek, 'Gill Sans Nova', Ubuntu, Calibri, ${INTER}, sans-serif`;

export const SCHEMES = [
  {
    id: 'alaro',
    swatch: 'oklch(0.735 0.100 65)',
    primary: { drift: 14 },
    secondary: 'oklch(0.6 0.055 120)',
    tertiary: 'oklch(0.6 0.12 38)',
    success: 'oklch(0.64 0.13 145)',
    warning: 'oklch(0.74 0.14 85)',
    error: 'oklch(0.6 0.19 28)',
    neutral: 'oklch(0.56 0.014 70)',
    heading: { font: OLD_STYLE, weight: 600 },
    text: { light: 800, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'alcudia',
    swatch: 'oklch(0.744 0.163 172)',
    secondary: 'oklch(0.72 0.07 85)',
    tertiary: 'oklch(0.67 0.16 28)',
    success: 'oklch(0.66 0.17 145)',
    warning: 'oklch(0.76 0.15 80)',
    error: 'oklch(0.62 0.21 22)',
    neutral: 'oklch(0.56 0.015 190)',
    heading: { font: SANS, weight: 700 },
    text: { light: 700, dark: 200 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'andratx',
    swatch: 'oklch(0.530 0.258 274)',
    secondary: 'oklch(0.66 0.13 230)',
    tertiary: 'oklch(0.63 0.22 330)',
    success: 'oklch(0.65 0.17 155)',
    warning: 'oklch(0.75 0.15 70)',
    error: 'oklch(0.62 0.22 20)',
    neutral: 'oklch(0.55 0.022 275)',
    heading: { font: GEOMETRIC, weight: 700 },
    text: { light: 800, dark: 100 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'banyalbufar',
    swatch: 'oklch(0.650 0.195 255)',
    secondary: 'oklch(0.62 0.12 135)',
    tertiary: 'oklch(0.64 0.06 60)',
    success: 'oklch(0.64 0.16 150)',
    warning: 'oklch(0.75 0.15 80)',
    error: 'oklch(0.61 0.21 25)',
    neutral: 'oklch(0.56 0.013 250)',
    heading: { font: TRANSITIONAL, weight: 500 },
    text: { light: 700, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'bedinat',
    swatch: 'oklch(0.59 0.20 231)',
    secondary: 'oklch(0.66 0.1 195)',
    tertiary: 'oklch(0.72 0.14 70)',
    success: 'oklch(0.65 0.16 155)',
    warning: 'oklch(0.75 0.15 78)',
    error: 'oklch(0.62 0.21 22)',
    neutral: 'oklch(0.56 0.018 230)',
    heading: { font: SANS, weight: 600 },
    text: { light: 800, dark: 200 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'cabrera',
    swatch: 'oklch(0.715 0.143 215.221)',
    secondary: 'oklch(0.6 0.09 160)',
    tertiary: 'oklch(0.68 0.15 30)',
    success: 'oklch(0.65 0.15 150)',
    warning: 'oklch(0.76 0.14 80)',
    error: 'oklch(0.62 0.2 25)',
    neutral: 'oklch(0.56 0.016 215)',
    heading: { font: ROUNDED, weight: 600 },
    text: { light: 700, dark: 200 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'capdepera',
    swatch: 'oklch(0.623 0.214 259)',
    secondary: 'oklch(0.7 0.09 80)',
    tertiary: 'oklch(0.6 0.17 300)',
    success: 'oklch(0.64 0.17 150)',
    warning: 'oklch(0.76 0.16 75)',
    error: 'oklch(0.62 0.22 25)',
    neutral: 'oklch(0.56 0.012 260)',
    heading: { font: SANS, weight: 700 },
    text: { light: 800, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'deia',
    swatch: 'oklch(0.618 0.191 281)',
    secondary: 'oklch(0.62 0.08 115)',
    tertiary: 'oklch(0.66 0.15 350)',
    success: 'oklch(0.64 0.14 150)',
    warning: 'oklch(0.75 0.14 80)',
    error: 'oklch(0.62 0.2 20)',
    neutral: 'oklch(0.56 0.014 285)',
    heading: { font: OLD_STYLE, weight: 400 },
    text: { light: 700, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'dragonera',
    swatch: 'oklch(0.656 0.241 354.308)',
    secondary: 'oklch(0.65 0.14 150)',
    tertiary: 'oklch(0.6 0.18 300)',
    success: 'oklch(0.65 0.16 145)',
    warning: 'oklch(0.76 0.15 75)',
    error: 'oklch(0.6 0.22 28)',
    neutral: 'oklch(0.56 0.014 350)',
    heading: { font: GEOMETRIC, weight: 700 },
    text: { light: 800, dark: 100 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'formentor',
    swatch: 'oklch(0.554 0.046 257.417)',
    secondary: 'oklch(0.62 0.11 230)',
    tertiary: 'oklch(0.6 0.08 160)',
    success: 'oklch(0.64 0.14 150)',
    warning: 'oklch(0.74 0.13 80)',
    error: 'oklch(0.6 0.19 25)',
    neutral: 'oklch(0.55 0.02 257)',
    heading: { font: HUMANIST, weight: 500 },
    text: { light: 700, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'fornalutx',
    swatch: 'oklch(0.585 0.270 27)',
    primary: { drift: 10 },
    secondary: 'oklch(0.7 0.15 55)',
    tertiary: 'oklch(0.6 0.035 60)',
    success: 'oklch(0.64 0.16 148)',
    warning: 'oklch(0.77 0.15 85)',
    error: 'oklch(0.55 0.2 15)',
    neutral: 'oklch(0.56 0.012 30)',
    heading: { font: TRANSITIONAL, weight: 700 },
    text: { light: 800, dark: 200 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'illetes',
    swatch: 'oklch(0.760 0.177 59)',
    primary: {
      shades: [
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
      contrast: { dark: 'oklch(10% .04 59)', light: 'oklch(99% 0 0)' },
    },
    secondary: 'oklch(65% .015 97)',
    tertiary: 'oklch(65% .11 212)',
    success: 'oklch(65% .175 147)',
    warning: 'oklch(65% .154 85)',
    error: 'oklch(65% .202 21)',
    neutral: {
      shades: [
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
      contrast: { dark: 'oklch(10% .008 100)', light: 'oklch(99% 0 0)' },
    },
    // No font file is shipped for dhd-font, so headings fall back to Inter.
    heading: { font: `'dhd-font', ${INTER}`, weight: 400 },
    text: { light: 700, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'manacor',
    swatch: 'oklch(0.622 0.086 153)',
    secondary: 'oklch(0.58 0.07 60)',
    tertiary: 'oklch(0.74 0.035 90)',
    success: 'oklch(0.64 0.15 140)',
    warning: 'oklch(0.75 0.14 80)',
    error: 'oklch(0.61 0.2 25)',
    neutral: 'oklch(0.56 0.012 150)',
    heading: { font: OLD_STYLE, weight: 600 },
    text: { light: 700, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'palmanova',
    swatch: 'oklch(0.610 0.240 262)',
    secondary: 'oklch(0.76 0.08 85)',
    tertiary: 'oklch(0.68 0.16 30)',
    success: 'oklch(0.65 0.16 150)',
    warning: 'oklch(0.76 0.15 78)',
    error: 'oklch(0.62 0.22 22)',
    neutral: 'oklch(0.56 0.012 262)',
    heading: { font: SANS, weight: 600 },
    text: { light: 800, dark: 100 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'sineu',
    swatch: 'oklch(0.520 0.230 272)',
    secondary: 'oklch(0.7 0.12 75)',
    tertiary: 'oklch(0.6 0.12 150)',
    success: 'oklch(0.64 0.15 150)',
    warning: 'oklch(0.75 0.15 75)',
    error: 'oklch(0.6 0.21 25)',
    neutral: 'oklch(0.55 0.016 272)',
    heading: { font: GEOMETRIC, weight: 600 },
    text: { light: 800, dark: 200 },
    background: { light: 100, dark: 900 },
  },
  {
    id: 'soller',
    swatch: 'oklch(0.585 0.233 277.117)',
    secondary: 'oklch(0.72 0.17 55)',
    tertiary: 'oklch(0.76 0.15 120)',
    success: 'oklch(0.65 0.16 150)',
    warning: 'oklch(0.77 0.15 85)',
    error: 'oklch(0.61 0.21 22)',
    neutral: 'oklch(0.56 0.013 277)',
    heading: { font: TRANSITIONAL, weight: 500 },
    text: { light: 700, dark: 200 },
    background: { light: 50, dark: 950 },
  },
  {
    id: 'valdemossa',
    swatch: 'oklch(0.553 0.013 58.071)',
    secondary: 'oklch(0.58 0.08 160)',
    tertiary: 'oklch(0.55 0.1 340)',
    success: 'oklch(0.63 0.14 150)',
    warning: 'oklch(0.74 0.13 80)',
    error: 'oklch(0.6 0.19 25)',
    neutral: 'oklch(0.56 0.01 58)',
    heading: { font: OLD_STYLE, weight: 400 },
    text: { light: 800, dark: 200 },
    background: { light: 100, dark: 900 },
  },
] as const satisfies readonly Scheme[];

export type ThemeId = (typeof SCHEMES)[number]['id'];
