// The page's copy of the settings document, its load state and its save queue.
// The copy is replaced once, by the start-up load, and then only merged into.
// After a failed load nothing is ever written, so a document the page could not
// read is never overwritten with defaults.
import { saveSettings } from '../api/index.ts';

export type SettingsPatch = Record<string, unknown>;

let copy: SettingsPatch = {};
let queue: Promise<void> = Promise.resolve();

export const loadState = { loadFailed: false, error: '' };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A document that is not an object has no sections to take: the copy becomes empty.
export function replaceSettings(document: unknown): void {
  copy = isObject(document) ? { ...document } : {};
}

export function settingsSnapshot(): SettingsPatch {
  return { ...copy };
}

export function markLoadFailed(error: string): void {
  loadState.loadFailed = true;
  loadState.error = error;
}

// Each top-level key of the patch replaces the copy's; the patch is sent once every
// earlier save has ended, whether it succeeded or not. A failed save is dropped:
// saves are never merged or retried. Resolves when this save has ended.
export function queueSave(patch: SettingsPatch): Promise<void> {
  if (loadState.loadFailed) return queue;
  copy = { ...copy, ...patch };
  const settings = { ...patch };
  const ended = () => undefined;
  queue = queue.then(() => saveSettings(settings)).then(ended, ended);
  return queue;
}
