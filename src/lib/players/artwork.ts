// Cover pictures by art key, shared by all cards. At most four requests run at
// once, served first come, first served, and a key is asked for once while it is
// cached. The cache is bounded in keys and bytes; a key that gave no picture (an
// empty answer or a refusal) is cached as the empty text and asked again on a later
// sight once its back-off has passed.
import { untrack } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';

import { sonosArtwork, type Item } from '../api/index.ts';
import { everyStatus, storedStatus } from './cards.svelte.ts';
import { monotonicNow } from './clock.svelte.ts';
import {
  ARTWORK_CACHE_MAX_BYTES,
  ARTWORK_CACHE_MAX_ENTRIES,
  ARTWORK_MAX_IN_FLIGHT,
  ARTWORK_RETRY_FIRST_MS,
  ARTWORK_RETRY_LONGEST_MS,
} from './constants.ts';

// Art key to image source; empty: no picture.
export const artworkCache = new SvelteMap<string, string>();
// Keys whose fetch is queued or running.
export const artworkInFlight = new Set<string>();

// Keys a mounted view shows, with the number of views showing each: evicting one
// would take its picture away and have the view ask for it again at once.
const held = new Map<string, number>();

export function holdArtwork(key: string): () => void {
  if (key === '') return () => {};
  held.set(key, (held.get(key) ?? 0) + 1);
  return () => {
    const count = (held.get(key) ?? 1) - 1;
    if (count > 0) held.set(key, count);
    else held.delete(key);
  };
}

// The cached keys from least to most recently read, and the image text they hold.
const recency = new Set<string>();
let cachedBytes = 0;

interface Miss {
  // Monotonic ms from which the key may be asked again.
  retryAt: number;
  backoff: number;
}
const misses = new Map<string, Miss>();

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

function markRead(key: string): void {
  recency.delete(key);
  recency.add(key);
}

function forget(key: string): void {
  cachedBytes -= artworkCache.get(key)?.length ?? 0;
  artworkCache.delete(key);
  recency.delete(key);
}

const overBounds = () =>
  artworkCache.size > ARTWORK_CACHE_MAX_ENTRIES || cachedBytes > ARTWORK_CACHE_MAX_BYTES;

// Keys a card's status names stay, and so do those a view shows.
function evictOverBounds(): void {
  if (!overBounds()) return;
  const named = new Set<string>();
  for (const { s } of untrack(everyStatus)) named.add(s.artKey);
  for (const key of [...recency]) {
    if (!overBounds()) return;
    if (!named.has(key) && !held.has(key)) forget(key);
  }
}

function store(key: string, source: string): void {
  forget(key);
  artworkCache.set(key, source);
  cachedBytes += source.length;
  markRead(key);
  if (source === '') {
    const backoff = Math.min(
      ARTWORK_RETRY_LONGEST_MS,
      misses.has(key) ? misses.get(key)!.backoff * 2 : ARTWORK_RETRY_FIRST_MS,
    );
    misses.set(key, { retryAt: monotonicNow() + backoff, backoff });
  } else {
    misses.delete(key);
  }
  evictOverBounds();
}

// A key is asked for when it is not cached, or cached without a picture and its
// back-off has passed.
function wanted(key: string): boolean {
  if (key === '' || artworkInFlight.has(key)) return false;
  if (!artworkCache.has(key)) return true;
  const miss = misses.get(key);
  return miss !== undefined && artworkCache.get(key) === '' && monotonicNow() >= miss.retryAt;
}

export async function fetchArtwork(id: string, key: string): Promise<void> {
  if (!wanted(key)) return;
  artworkInFlight.add(key);
  await takeSlot();
  try {
    const source = await sonosArtwork(id, key);
    store(key, typeof source === 'string' ? source : '');
  } catch {
    store(key, '');
  } finally {
    releaseSlot();
    artworkInFlight.delete(key);
  }
}

// A key seen in a status or an item: read from the cache, fetched when wanted.
function sight(id: string, key: string): string {
  const source = artworkCache.get(key);
  if (source !== undefined) markRead(key);
  if (wanted(key)) void fetchArtwork(id, key);
  return source ?? '';
}

// A status report naming a key.
export function seeStatusArtwork(id: string, key: string): void {
  if (key !== '') sight(id, key);
}

export function cardArtwork(id: string): string {
  const key = storedStatus(id)?.s.artKey;
  if (!key) return '';
  const source = artworkCache.get(key);
  if (source !== undefined) markRead(key);
  return source ?? '';
}

// Starts the fetch on first sight of the key; the views follow the cache when it ends.
export function itemArtwork(id: string, item: Pick<Item, 'albumArtUri'>): string {
  const key = item.albumArtUri;
  if (!key) return '';
  return sight(id, key);
}
