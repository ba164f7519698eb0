// The theme blocks of the stylesheet, written by the page's build from the theme
// records: one rule per theme, selected by the root's data-theme, holding its
// typography and shape and its seven palettes with their contrast colours.
import { buildPalette, SHADES, type Palette } from './palette.ts';
import type { Scheme } from './schemes.ts';

export const PALETTES = [
  'primary',
  'secondary',
  'tertiary',
  'success',
  'warning',
  'error',
  'neutral',
] as const;
export type PaletteName = (typeof PALETTES)[number];

const BASE_FONT =
  "'Inter Variable', Inter, ui-sans-serif, system-ui, 'Segoe UI', Roboto, sans-serif";

export function schemePalettes(scheme: Scheme): Record<PaletteName, Palette> {
  const primary =
    scheme.primary && 'shades' in scheme.primary
      ? scheme.primary
      : { anchor: scheme.swatch, drift: scheme.primary?.drift ?? 0 };
  return {
    primary: buildPalette(primary),
    secondary: buildPalette(scheme.secondary),
    tertiary: buildPalette(scheme.tertiary),
    success: buildPalette(scheme.success),
    warning: buildPalette(scheme.warning),
    error: buildPalette(scheme.error),
    neutral: buildPalette(scheme.neutral, true),
  };
}

function paletteLines(name: PaletteName, palette: Palette): string[] {
  return [
    ...SHADES.map((shade) => `--${name}-${shade}: ${palette.shades[shade]};`),
    `--${name}-contrast-dark: ${palette.contrast.dark};`,
    `--${name}-contrast-light: ${palette.contrast.light};`,
    ...SHADES.map(
      (shade) =>
        `--${name}-contrast-${shade}: var(--${name}-contrast-${palette.contrastOf[shade]});`,
    ),
  ];
}

function typographyLines(scheme: Scheme): string[] {
  return [
    `--base-font-family: ${BASE_FONT};`,
    `--base-font-color: var(--neutral-${scheme.text.light});`,
    `--base-font-color-dark: var(--neutral-${scheme.text.dark});`,
    `--heading-font-family: ${scheme.heading.font};`,
    `--heading-font-weight: ${scheme.heading.weight};`,
    '--heading-font-color: var(--neutral-900);',
    '--heading-font-color-dark: oklch(100% 0 0);',
    '--anchor-font-color: var(--primary-700);',
    '--anchor-font-color-dark: var(--primary-400);',
    '--anchor-text-decoration: none;',
    '--anchor-text-decoration-hover: underline;',
    `--body-background-color: var(--neutral-${scheme.background.light});`,
    `--body-background-color-dark: var(--neutral-${scheme.background.dark});`,
    '--spacing: 0.25rem;',
    '--text-scaling: 1.067;',
    '--radius-base: 0.375rem;',
    '--radius-container: 0.5rem;',
    '--default-border-width: 1px;',
    '--default-divider-width: 1px;',
    '--default-ring-width: 1px;',
  ];
}

export function themeBlock(scheme: Scheme): string {
  const palettes = schemePalettes(scheme);
  const lines = [
    ...typographyLines(scheme),
    ...PALETTES.flatMap((name) => paletteLines(name, palettes[name])),
  ];
  return `[data-theme='${scheme.id}'] {\n${lines.map((line) => `  ${line}`).join('\n')}\n}\n`;
}

export function themeBlocks(schemes: readonly Scheme[]): string {
  return schemes.map(themeBlock).join('\n');
}
