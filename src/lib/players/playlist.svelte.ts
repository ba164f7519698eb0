// The playlist mode sent with every play request, one for the whole page.
import type { PlayMode } from '../api/index.ts';
import { loadState, queueSave } from '../settings/index.ts';
import { isObject } from './take.ts';

export const playlistMode: PlayMode = $state({ automation: false, randomize: false });

// Each switch is on only when stored as the boolean true.
export function readPlaylistMode(stored: unknown): void {
  const mode = isObject(stored) ? stored : {};
  playlistMode.automation = mode.automation === true;
  playlistMode.randomize = mode.randomize === true;
}

// Saved as the whole object, both keys, unless the settings did not load.
export function setPlaylistMode(patch: Partial<PlayMode>): void {
  if (patch.automation !== undefined) playlistMode.automation = patch.automation;
  if (patch.randomize !== undefined) playlistMode.randomize = patch.randomize;
  if (loadState.loadFailed) return;
  void queueSave({ playlist: { ...playlistMode } });
}
