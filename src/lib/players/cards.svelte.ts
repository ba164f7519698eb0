// The cards, what each holds and the last status of each: the observable state
// that every card view follows. The card number shown everywhere is the card's
// position from the left, from 1.
import type { Item, StatusEvent } from '../api/index.ts';
import { randomUuid } from './ids.ts';
import { cardRecord } from './record.svelte.ts';

export interface Card {
  // Made with the card, never changed: the key of the card's record and of the
  // native side's player entry.
  id: string;
  name: string;
  // The zone's IPv4 address; empty: the card has no zone.
  ip: string;
  // The zone's name as last known; empty: none.
  zone: string;
}

export interface StartTrack {
  // 1-based position in the playlist.
  index: number;
  item: Item;
}

export interface LoadedTake {
  item: Item;
  // A play request was sent for this take since it was loaded.
  started: boolean;
  track?: StartTrack;
}

export interface StoredStatus {
  s: StatusEvent;
  // Monotonic ms when it was stored.
  at: number;
}

export const cards: Card[] = $state([]);

export function defaultCardName(position: number): string {
  return `Player ${position + 1}`;
}

export function newCard(position: number): Card {
  return { id: randomUuid(), name: defaultCardName(position), ip: '', zone: '' };
}

// Card positions by id, checked at each use and rebuilt when wrong, so that a
// status report finds its card without walking the list.
const positions = new Map<string, number>();

function reindex(): void {
  positions.clear();
  cards.forEach((card, position) => positions.set(card.id, position));
}

const cardAt = (position: number | undefined) =>
  position === undefined ? undefined : cards[position];

export function cardById(id: string): Card | undefined {
  const known = cardAt(positions.get(id));
  if (known?.id === id) return known;
  reindex();
  return cardAt(positions.get(id));
}

export function loadedTake(id: string): LoadedTake | undefined {
  return cardRecord(id)?.take;
}

export function cardStatus(id: string): StatusEvent | undefined {
  return cardRecord(id)?.status?.s;
}

export function replaceCards(next: Card[]): void {
  cards.splice(0, cards.length, ...next);
}
