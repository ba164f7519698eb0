// What the store keeps for one card besides the card itself: what it holds and its
// last status (observable), and the state that keeps the card view steady between
// reports (plain fields: a change of these alone redraws nothing). The records live
// beside the cards, one per card id, in cards.svelte.ts.
import type { Item, StatusEvent } from '../api/index.ts';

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
