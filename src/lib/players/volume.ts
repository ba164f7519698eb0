// The user's volume writes: shown at once, held against older reports for a moment,
// and sent at most once per 120 ms per card, always ending on the last level.
import { sonosSetVolume } from '../api/index.ts';
import { cardById, patchStatus } from './cards.svelte.ts';
import { monotonicNow } from './clock.svelte.ts';
import { VOLUME_THROTTLE_MS } from './constants.ts';
import { lastLevels, volumeHolds, volumeThrottles, type VolumeThrottle } from './runtime.ts';

export function sendVolume(id: string, level: number): void {
  sonosSetVolume(id, level).catch((error: unknown) => console.warn('set volume failed', error));
}

function throttleOf(id: string): VolumeThrottle {
  let throttle = volumeThrottles.get(id);
  if (!throttle) {
    throttle = { last: undefined, pending: undefined, timer: undefined };
    volumeThrottles.set(id, throttle);
  }
  return throttle;
}

function sendPending(id: string, throttle: VolumeThrottle): void {
  throttle.timer = undefined;
  if (throttle.pending === undefined) return;
  const level = throttle.pending;
  throttle.pending = undefined;
  throttle.last = monotonicNow();
  sendVolume(id, level);
}

// Measured on the monotonic clock, so a wall-clock step back cannot hold writes up;
// with no send yet the first write goes out at once.
function throttledSend(id: string, level: number): void {
  const throttle = throttleOf(id);
  const now = monotonicNow();
  const elapsed = throttle.last === undefined ? Infinity : now - throttle.last;
  if (elapsed >= VOLUME_THROTTLE_MS && throttle.timer === undefined) {
    throttle.last = now;
    sendVolume(id, level);
    return;
  }
  throttle.pending = level;
  if (throttle.timer === undefined) {
    const wait = Math.max(0, VOLUME_THROTTLE_MS - elapsed);
    throttle.timer = setTimeout(() => sendPending(id, throttle), wait);
  }
}

export function setVolume(id: string, level: number): void {
  if (!cardById(id)) return;
  patchStatus(id, { volume: level });
  lastLevels.set(id, { volume: level, on: lastLevels.get(id)?.on ?? false });
  volumeHolds.set(id, { value: level, at: monotonicNow() });
  throttledSend(id, level);
}
