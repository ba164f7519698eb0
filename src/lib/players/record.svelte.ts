// Everything the store keeps for one card besides the card itself, in one record
// per card id: what it holds and its last status (observable), and the state that
// keeps the card view steady between reports (plain fields: a change of these
// alone redraws nothing). Resetting a card replaces its record.
import { untrack } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';

import type { StatusEvent } from '../api/index.ts';
import type { LoadedTake, StoredStatus } from './cards.svelte.ts';

export interface Level {
  volume: number;
  on: boolean;
}

export interface VolumeHold {
  value: number;
  // Monotonic ms when the user set it.
  at: number;
}

export interface VolumeThrottle {
  // Monotonic ms of the last send; undefined until the first.
  last: number | undefined;
  pending: number | undefined;
  timer: ReturnType<typeof setTimeout> | undefined;
  // A write is out and not answered yet.
  inFlight: boolean;
  // The level to send when it answers.
  queued: number | undefined;
}

export class CardRecord {
  // Both replaced whole, never changed in place, so a view that reads one follows
  // every change of it.
  take: LoadedTake | undefined = $state.raw();
  status: StoredStatus | undefined = $state.raw();
  // Consecutive offline reports.
  missCount = 0;
  // An online report of a known volume came since the last reset or since the
  // card was confirmed offline.
  hasReading = false;
  // The next control-API snapshot says "justConnected" for the card.
  justConnected = false;
  lastLevel: Level | undefined;
  // The level the user set last.
  volumeHold: VolumeHold | undefined;
  // "coordinatorUuid" of the last report.
  lastCoordinator: string | undefined;
  volumeThrottle: VolumeThrottle | undefined;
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
export function forgetCard(id: string): void {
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
