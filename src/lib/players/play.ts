// What a card holds and how it is started: a click in the library only loads an
// entry into the card; Play starts the held take once, and after that resumes the zone.
import { sonosPlayItem, type Item } from '../api/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { pushToast } from '../toast/index.ts';
import { loadedTake, setTake } from './cards.svelte.ts';
import type { LoadedTake } from './record.svelte.ts';
import { playlistMode } from './playlist.svelte.ts';
import { saveCards } from './save.ts';
import { sendTransport } from './transport.ts';

function holdTake(id: string, take: LoadedTake): void {
  setTake(id, take);
  saveCards();
}

export function loadItem(id: string, item: Item): void {
  holdTake(id, { item, started: false });
}

// The playlist's first track becomes the start track; without tracks there is none.
export function loadPlaylist(id: string, container: Item, tracks: Item[]): void {
  const take: LoadedTake = { item: container, started: false };
  if (tracks.length > 0) take.track = { index: 1, item: tracks[0] };
  holdTake(id, take);
}

// Only for the playlist the card holds; a new start track makes the take fresh again.
export function setStartTrack(id: string, containerUri: string, index: number, item: Item): void {
  const take = loadedTake(id);
  if (!take || take.item.uri !== containerUri) return;
  holdTake(id, { item: take.item, started: false, track: { index, item } });
}

export async function playCard(id: string): Promise<void> {
  const take = loadedTake(id);
  if (!take || take.started) return sendTransport(id, 'play');
  const startItem = playlistMode.automation ? undefined : take.track?.item;
  return playItem(id, take.item, take.track?.index ?? 0, startItem);
}

// With Automation on the whole playlist is sent and the zone seeks to the start
// track; with it off only the start track's item is sent. The take counts as
// started whatever the answer, so the next Play resumes instead of reloading.
export async function playItem(
  id: string,
  item: Item,
  trackIndex = 0,
  startItem?: Item,
): Promise<void> {
  const previous = loadedTake(id)?.track;
  const take: LoadedTake = { item, started: true };
  if (trackIndex > 0 && previous) take.track = previous;
  holdTake(id, take);
  const sent = startItem ?? item;
  const track = startItem ? 0 : trackIndex;
  const failed = () => pushToast(translate('player.playFailed', { title: sent.title }), 'error');
  try {
    if (!(await sonosPlayItem(id, sent, track, { ...playlistMode }))) failed();
  } catch (error) {
    console.warn('play item failed', error);
    failed();
  }
}
