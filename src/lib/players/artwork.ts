// Cover pictures by art key, shared by all cards and kept for the page's life. At
// most four requests run at once, served first come, first served, and each key is
// asked for once: a key whose fetch failed stays cached as the empty text.
import { SvelteMap } from 'svelte/reactivity';

import { sonosArtwork, type Item } from '../api/index.ts';
import { statusMap } from './cards.svelte.ts';
import { ARTWORK_MAX_IN_FLIGHT } from './constants.ts';

// Art key to image source; empty: no picture.
export const artworkCache = new SvelteMap<string, string>();
// Keys whose fetch is queued or running.
export const artworkInFlight = new Set<string>();

let slotsTaken = 0;
const waiting: (() => void)[] = [];

function takeSlot(): Promise<void> {
  if (slotsTaken < ARTWORK_MAX_IN_FLIGHT) {
    slotsTaken += 1;
    return Promise.resolve();
  }
  return new Promise((start) => waiting.push(start));
}

// The first waiting fetch takes the slot over; otherwise it is free again.
function releaseSlot(): void {
  const next = waiting.shift();
  if (next) next();
  else slotsTaken -= 1;
}

export async function fetchArtwork(id: string, key: string): Promise<void> {
  if (key === '' || artworkInFlight.has(key) || artworkCache.has(key)) return;
  artworkInFlight.add(key);
  await takeSlot();
  try {
    const source = await sonosArtwork(id, key);
    artworkCache.set(key, typeof source === 'string' ? source : '');
  } catch {
    artworkCache.set(key, '');
  } finally {
    releaseSlot();
    artworkInFlight.delete(key);
  }
}

export function cardArtwork(id: string): string {
  const key = statusMap.get(id)?.s.artKey;
  return key ? (artworkCache.get(key) ?? '') : '';
}

// Starts the fetch on first sight of the key; the views follow the cache when it ends.
export function itemArtwork(id: string, item: Pick<Item, 'albumArtUri'>): string {
  const key = item.albumArtUri;
  if (!key) return '';
  const source = artworkCache.get(key);
  if (source === undefined) void fetchArtwork(id, key);
  return source ?? '';
}
