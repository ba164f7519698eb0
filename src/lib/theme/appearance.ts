// The appearance save: theme, mode, language and the mixer flag go to the settings
// document together, once per burst of changes. Nothing is saved after a failed
// settings load, so a document the page could not read is never overwritten.
import { locale } from '../i18n/locale/state.svelte.ts';
import { loadState, queueSave } from '../settings/copy.ts';
import { mixer } from '../settings/mixer.svelte.ts';
import { theme } from './state.svelte.ts';

export const APPEARANCE_SAVE_DEBOUNCE_MS = 400;

let pending: ReturnType<typeof setTimeout> | undefined;

export function scheduleAppearanceSave(): void {
  if (loadState.loadFailed) return;
  clearTimeout(pending);
  pending = setTimeout(() => {
    pending = undefined;
    void queueSave({
      theme: theme.id,
      mode: theme.mode,
      language: locale.id,
      mixerOpen: mixer.open,
    });
  }, APPEARANCE_SAVE_DEBOUNCE_MS);
}
