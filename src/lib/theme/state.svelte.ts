// The page's accent theme and mode: applied to the root element as data-theme and
// data-mode, remembered in local storage for the next start's first paint. Reading
// `theme` inside a component makes it follow a change at once.
import { persisted } from '../persisted/index.ts';
import { SCHEMES, type ThemeId } from './schemes.ts';

export type { ThemeId };
export type Mode = 'light' | 'dark';

// The theme ids in the order of the picker.
export const THEMES: readonly ThemeId[] = SCHEMES.map((scheme) => scheme.id);

const SWATCHES = new Map<string, string>(SCHEMES.map((scheme) => [scheme.id, scheme.swatch]));

export const theme = $state<{ id: ThemeId; mode: Mode }>({ id: 'illetes', mode: 'dark' });

export function isThemeId(id: unknown): id is ThemeId {
  return typeof id === 'string' && SWATCHES.has(id);
}

export function isMode(mode: unknown): mode is Mode {
  return mode === 'light' || mode === 'dark';
}

// The colour shown for a theme in the picker: its main accent shade.
export function themeSwatch(id: string): string {
  return SWATCHES.get(id) ?? '';
}

// The name a theme is shown by: its id with the first letter in upper case.
export function themeName(id: string): string {
  return id.charAt(0).toUpperCase() + id.slice(1);
}

const storedTheme = persisted('ixo.theme', isThemeId);
const storedMode = persisted('ixo.mode', isMode);

export function applyTheme(): void {
  const root = document.documentElement;
  root.setAttribute('data-theme', theme.id);
  root.setAttribute('data-mode', theme.mode);
}

function persist(): void {
  storedTheme.write(theme.id);
  storedMode.write(theme.mode);
}

// Once at start-up: a stored theme or mode that is no longer valid is replaced on
// the root by the current one.
export function loadTheme(): void {
  theme.id = storedTheme.read() ?? theme.id;
  theme.mode = storedMode.read() ?? theme.mode;
  applyTheme();
}

export function setTheme(id: unknown): void {
  if (!isThemeId(id)) return;
  theme.id = id;
  persist();
  applyTheme();
}

export function setMode(mode: unknown): void {
  if (!isMode(mode)) return;
  theme.mode = mode;
  persist();
  applyTheme();
}

export function toggleMode(): void {
  theme.mode = theme.mode === 'dark' ? 'light' : 'dark';
  persist();
  applyTheme();
}
