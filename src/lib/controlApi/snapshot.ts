// The control API's view of the cards, built from the store alone: one entry per
// card in card order, as the server turns it into its fader tree.
import type { PushPlayer, PushSnapshot, PushTake } from '../api/index.ts';
import { cards, cardStatus, loadedTake, type Card, lastLevel, takeJustConnected } from '../players/cards.svelte.ts';
import type { Level } from '../players/record.svelte.ts';
import { interpolatedPosition } from '../players/clock.svelte.ts';
import { favoriteList, favoriteNumber } from './favorites.svelte.ts';

// An online reading with a known volume, else the last known level: a zone that
// does not answer keeps its level and on-state, so a motorised fader is not driven
// to the bottom and a client does not restart a take against a false stop.
function levelOf(id: string): Level | undefined {
  const status = cardStatus(id);
  if (status?.online && status.volume >= 0) {
    return { volume: status.volume, on: status.state === 'PLAYING' };
  }
  return lastLevel(id);
}

function takeOf(id: string): PushTake | null {
  const take = loadedTake(id);
  if (!take) return null;
  const { item } = take;
  const statusDuration = cardStatus(id)?.durationMs ?? 0;
  return {
    label: item.title,
    artist: item.artist,
    elapsedMs: take.started ? Math.round(interpolatedPosition(id)) : 0,
    durationMs: item.durationMs !== 0 ? Math.round(item.durationMs) : statusDuration,
  };
}

function playerOf(card: Card): PushPlayer {
  const level = levelOf(card.id);
  return {
    name: card.name,
    justConnected: takeJustConnected(card.id),
    volume: Math.max(0, level?.volume ?? 0),
    on: level?.on ?? false,
    sel: favoriteNumber(card.id),
    favorites: favoriteList.length,
    zone: card.zone,
    take: takeOf(card.id),
  };
}

export function buildSnapshot(): PushSnapshot {
  return { players: cards.map(playerOf) };
}
