// The user's volume writes: shown at once, held against older reports for a moment,
// and sent at most once per 120 ms per card, always ending on the last level. One
// write per card is out at a time: the native side may run two in any order, so a
// drag could end on an older level.
import { sonosSetVolume } from '../api/index.ts';
import { cardById, cardRecord, patchStatus, recordOf } from './cards.svelte.ts';
import type { VolumeThrottle } from './record.svelte.ts';
import { monotonicNow } from './clock.svelte.ts';
import { VOLUME_THROTTLE_MS } from './constants.ts';

// Settles when the write has answered; the answer itself is ignored.
// A call that throws before it is out settles too, so no later write waits for it.
export function sendVolume(id: string, level: number): Promise<void> {
  const warn = (error: unknown) => console.warn('set volume failed', error);
  try {
    return sonosSetVolume(id, level).then(() => undefined, warn);
  } catch (error) {
    warn(error);
    return Promise.resolve();
  }
}

function throttleOf(id: string): VolumeThrottle {
  const record = recordOf(id);
  let throttle = record.volumeThrottle;
  if (!throttle) {
    throttle = {
      last: undefined,
      pending: undefined,
      timer: undefined,
      inFlight: false,
      queued: undefined,
    };
    record.volumeThrottle = throttle;
  }
  return throttle;
}

// A level due while a write is out waits for its answer, replacing any level that
// waited before it. A card whose state was reset meanwhile has a new record, and its
// old zone's level is not sent.
function write(id: string, throttle: VolumeThrottle, level: number): void {
  if (throttle.inFlight) {
    throttle.queued = level;
    return;
  }
  throttle.inFlight = true;
  throttle.last = monotonicNow();
  void sendVolume(id, level).then(() => {
    throttle.inFlight = false;
    const queued = throttle.queued;
    throttle.queued = undefined;
    if (queued !== undefined && cardRecord(id)?.volumeThrottle === throttle) {
      write(id, throttle, queued);
    }
  });
}

function sendPending(id: string, throttle: VolumeThrottle): void {
  throttle.timer = undefined;
  if (throttle.pending === undefined) return;
  const level = throttle.pending;
  throttle.pending = undefined;
  write(id, throttle, level);
}

// Measured on the monotonic clock, so a wall-clock step back cannot hold writes up;
// with no send yet the first write goes out at once.
function throttledSend(id: string, level: number): void {
  const throttle = throttleOf(id);
  const now = monotonicNow();
  const elapsed = throttle.last === undefined ? Infinity : now - throttle.last;
  if (elapsed >= VOLUME_THROTTLE_MS && throttle.timer === undefined) {
    write(id, throttle, level);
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
  const record = recordOf(id);
  record.lastLevel = { volume: level, on: record.lastLevel?.on ?? false };
  record.volumeHold = { value: level, at: monotonicNow() };
  throttledSend(id, level);
}
