// The playlist mode sent with every play request, one for the whole page.
import type { PlayMode } from '../api/index.ts';
import { isObject } from './take.ts';

export const playlistMode: PlayMode = $state({ automation: false, randomize: false });

// Each switch is on only when stored as the boolean true.
export function readPlaylistMode(stored: unknown): void {
  const mode = isObject(stored) ? stored : {};
  playlistMode.automation = mode.automation === true;
  playlistMode.randomize = mode.randomize === true;
}
