// The cards and one record per card (what it holds, its last status and the state
// that keeps its view steady), the observable state that every card view follows:
// this module owns both, so a card that leaves the set takes its record with it.
// The card number shown everywhere is the card's position from the left, from 1.
import { untrack } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';

import type { StatusEvent } from '../api/index.ts';
import { randomUuid } from './ids.ts';
import { CardRecord, type Level, type LoadedTake, type StoredStatus } from './record.svelte.ts';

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

// The card set replaced whole: every card starts afresh, without a record.
export function replaceCards(next: Card[]): void {
  for (const id of [...records.keys()]) forgetCard(id);
  cards.splice(0, cards.length, ...next);
}

// The last card leaves the set, with its record.
export function dropLastCard(): void {
  const card = cards.pop();
  if (card) forgetCard(card.id);
}

const records = new SvelteMap<string, CardRecord>();

// The card's record, or none before anything was kept for it. Safe to call while a
// view is drawn.
export function cardRecord(id: string): CardRecord | undefined {
  return records.get(id);
}

// The card's record, made on first use: for changes, not for views being drawn.
export function recordOf(id: string): CardRecord {
  let record = records.get(id);
  if (!record) {
    record = new CardRecord();
    records.set(id, record);
  }
  return record;
}

// A write still waiting in the throttle would set the old level on whatever zone the
// card points at next, so it goes with the rest of the card's state.
function cancelVolumeWrite(record: CardRecord | undefined): void {
  const timer = record?.volumeThrottle?.timer;
  if (timer !== undefined) clearTimeout(timer);
}

// A fresh record keeping only the take and, unless dropStatus, the status.
export function resetCardState(id: string, dropStatus: boolean): void {
  const old = records.get(id);
  cancelVolumeWrite(old);
  const fresh = new CardRecord();
  fresh.take = old?.take;
  if (!dropStatus) fresh.status = old?.status;
  records.set(id, fresh);
}

// Everything the store keeps for a card that is gone.
function forgetCard(id: string): void {
  cancelVolumeWrite(records.get(id));
  records.delete(id);
}

export function setTake(id: string, take: LoadedTake | undefined): void {
  recordOf(id).take = take;
}

export function storedStatus(id: string): StoredStatus | undefined {
  return records.get(id)?.status;
}

// A local change (volume, mute, seek, grouping) shown at once, before the next report.
export function patchStatus(id: string, patch: Partial<StatusEvent>, at?: number): void {
  const record = records.get(id);
  const stored = record?.status;
  if (record && stored) record.status = { s: { ...stored.s, ...patch }, at: at ?? stored.at };
}

export function hasReading(id: string): boolean {
  return records.get(id)?.hasReading ?? false;
}

export function lastLevel(id: string): Level | undefined {
  return records.get(id)?.lastLevel;
}

// The mark is taken here, so a card is announced as (re)connected exactly once.
export function takeJustConnected(id: string): boolean {
  const record = records.get(id);
  if (!record?.justConnected) return false;
  record.justConnected = false;
  return true;
}

// Plain state: asking never makes a view or effect depend on the records.
export function anyJustConnected(): boolean {
  return untrack(() => [...records.values()].some((record) => record.justConnected));
}

// Reading every card's status: an effect that calls this runs again on any report.
export function everyStatus(): StoredStatus[] {
  return [...records.values()].flatMap((record) => (record.status ? [record.status] : []));
}
