// What a card holds, read back from the settings document and written to it.
import type { Item } from '../api/index.ts';
import type { LoadedTake, StartTrack } from './record.svelte.ts';

// The native side reads a start track as an unsigned 32-bit number from 1 (0 means
// "no track"); an index it would refuse would make every play of the card fail.
const MAX_TRACK_INDEX = 4294967295;

type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export const textOr = (value: unknown, fallback = ''): string =>
  typeof value === 'string' ? value : fallback;

const TEXT_KEYS = ['id', 'title', 'artist', 'album', 'upnpClass', 'albumArtUri', 'metadata'];

export function normalizeItem(value: unknown): Item {
  const stored = isObject(value) ? value : {};
  const texts = Object.fromEntries(TEXT_KEYS.map((key) => [key, textOr(stored[key])]));
  return {
    ...(texts as Omit<Item, 'uri' | 'durationMs' | 'isContainer'>),
    uri: stored.uri as string,
    durationMs: typeof stored.durationMs === 'number' ? stored.durationMs : 0,
    isContainer: stored.isContainer === true,
  };
}

function hasPlayableItem(value: unknown): value is { item: Json } {
  if (!isObject(value) || !isObject(value.item)) return false;
  const uri = value.item.uri;
  return typeof uri === 'string' && uri !== '';
}

function isTrackIndex(value: unknown): value is number {
  return Number.isInteger(value) && (value as number) >= 1 && (value as number) <= MAX_TRACK_INDEX;
}

function readTrack(value: unknown): StartTrack | undefined {
  if (!hasPlayableItem(value)) return undefined;
  const index = (value as Json).index;
  if (!isTrackIndex(index)) return undefined;
  return { index, item: normalizeItem(value.item) };
}

export function readTake(value: unknown): LoadedTake | undefined {
  if (!hasPlayableItem(value)) return undefined;
  const stored = value as Json & { item: Json };
  const take: LoadedTake = { item: normalizeItem(stored.item), started: stored.started === true };
  const track = readTrack(stored.track);
  if (track) take.track = track;
  return take;
}

// A copy that shares nothing with the card's take (items hold texts, numbers and
// booleans only), in the stored form: "track" absent when none is chosen.
export function copyTake(take: LoadedTake): LoadedTake {
  const copy: LoadedTake = { item: { ...take.item }, started: take.started };
  if (take.track) copy.track = { index: take.track.index, item: { ...take.track.item } };
  return copy;
}
