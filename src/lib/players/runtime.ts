// Per-card state that keeps the card view steady between reports. Never saved and
// not observable: a change of these alone redraws nothing.
import { statusMap, takes } from './cards.svelte.ts';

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

// Consecutive offline reports.
export const missCounts = new Map<string, number>();
// Cards with an online report of a known volume since their last reset or since
// they were confirmed offline.
export const hasReading = new Set<string>();
// Cards whose next control-API snapshot says "justConnected".
export const justConnectedIds = new Set<string>();
export const lastLevels = new Map<string, Level>();
export const volumeHolds = new Map<string, VolumeHold>();
export const lastCoordinators = new Map<string, string>();
export const volumeThrottles = new Map<string, VolumeThrottle>();

// A write still waiting in the throttle would set the old level on whatever zone the
// card points at next, so it goes with the rest of the card's state.
function cancelVolumeWrite(id: string): void {
  const throttle = volumeThrottles.get(id);
  if (throttle?.timer !== undefined) clearTimeout(throttle.timer);
  volumeThrottles.delete(id);
}

export function resetCardState(id: string, dropStatus: boolean): void {
  volumeHolds.delete(id);
  missCounts.delete(id);
  lastLevels.delete(id);
  hasReading.delete(id);
  justConnectedIds.delete(id);
  lastCoordinators.delete(id);
  cancelVolumeWrite(id);
  if (dropStatus) statusMap.delete(id);
}

// Everything the store keeps for a card that is gone.
export function forgetCard(id: string): void {
  resetCardState(id, true);
  takes.delete(id);
}
