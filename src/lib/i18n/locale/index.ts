export {
  LOCALES,
  LOCALE_NAMES,
  type Locale,
  locale,
  isLocale,
  applyLocale,
  loadLocale,
  setLocale,
} from './state.svelte.ts';
export { translate } from './translate.ts';
