// The page's language: applied to the root element as `lang`, remembered in local
// storage for the next start's first paint. Reading `locale.id` inside a component
// (as `translate` does) makes its texts follow a change at once.
export const LOCALES = ['en', 'de', 'es', 'fr', 'it', 'nl', 'pt'] as const;
export type Locale = (typeof LOCALES)[number];

export const LOCALE_NAMES: Record<Locale, string> = {
  en: 'English',
  de: 'Deutsch',
  es: 'Español',
  fr: 'Français',
  it: 'Italiano',
  nl: 'Nederlands',
  pt: 'Português',
};

const STORAGE_KEY = 'ixo.locale';

export const locale = $state<{ id: Locale }>({ id: 'en' });

export function isLocale(code: unknown): code is Locale {
  return typeof code === 'string' && (LOCALES as readonly string[]).includes(code);
}

export function applyLocale(): void {
  document.documentElement.lang = locale.id;
}

function persist(): void {
  try {
    localStorage.setItem(STORAGE_KEY, locale.id);
  } catch {
    // Without local storage the next start paints in the shell's default language.
  }
}

export function loadLocale(): void {
  try {
    const stored = localStorage.getItem(STORAGE_KEY);
    if (isLocale(stored)) locale.id = stored;
  } catch {
    // Local storage unavailable: keep the default.
  }
  applyLocale();
}

export function setLocale(code: unknown): void {
  if (!isLocale(code)) return;
  locale.id = code;
  persist();
  applyLocale();
}
