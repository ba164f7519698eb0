import type { Locale } from '../i18n/locale/index.ts';

// The user manual of each language, beside the page in the embedded assets.
export const MANUAL_PAGES: Record<Locale, string> = {
  en: './manual/user_manual_en.html',
  de: './manual/user_manual_de.html',
  es: './manual/user_manual_es.html',
  fr: './manual/user_manual_fr.html',
  it: './manual/user_manual_it.html',
  nl: './manual/user_manual_nl.html',
  pt: './manual/user_manual_pt.html',
};
