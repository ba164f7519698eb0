import { loadSettings } from '../api/index.ts';
import { setLocale } from '../i18n/locale/index.ts';
import { errorText } from '../shell/index.ts';
import { setMode, setTheme } from '../theme/state.svelte.ts';
import { markLoadFailed, replaceSettings, settingsSnapshot } from './copy.ts';
import { mixer } from './mixer.svelte.ts';

// The start-up step "settings": the stored document becomes the copy and its
// appearance choices apply; a document that cannot be loaded keeps every writer
// silent for the page's life.
export async function loadSettingsStep(): Promise<void> {
  let document: unknown;
  try {
    document = await loadSettings();
    if (document === null || document === undefined) throw 'load_settings answered null';
  } catch (error) {
    markLoadFailed(errorText(error));
    console.warn('settings could not be loaded — not writing any', error);
    return;
  }
  replaceSettings(document);
  const settings = settingsSnapshot();
  // Each setter ignores a value it does not know, keeping what local storage gave.
  if (typeof settings.theme === 'string') setTheme(settings.theme);
  if (settings.mode === 'light' || settings.mode === 'dark') setMode(settings.mode);
  if (typeof settings.language === 'string') setLocale(settings.language);
  if (settings.mixerOpen === true) mixer.open = true;
}
