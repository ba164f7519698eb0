// The page's language: applied to the root element as `lang`, remembered in local
// storage for the next start's first paint. Reading `locale.id` inside a component
// (as `translate` does) makes its texts follow a change at once.
import { persisted } from '../../persisted/index.ts';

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

export const locale = $state<{ id: Locale }>({ id: 'en' });

export function isLocale(code: unknown): code is Locale {
  return typeof code === 'string' && (LOCALES as readonly string[]).includes(code);
}

const storedLocale = persisted('ixo.locale', isLocale);

export function applyLocale(): void {
  document.documentElement.lang = locale.id;
}

export function loadLocale(): void {
  locale.id = storedLocale.read() ?? locale.id;
  applyLocale();
}

export function setLocale(code: unknown): void {
  if (!isLocale(code)) return;
  locale.id = code;
  storedLocale.write(code);
  applyLocale();
}
