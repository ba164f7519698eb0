// The play-position clock: ticks every 250 ms from the start-up step "players" for
// the page's life, so a playing position moves without asking the zone.
import { storedStatus } from './cards.svelte.ts';
import { CLOCK_TICK_MS } from './constants.ts';

export const monotonicNow = (): number => performance.now();

export const clock = $state({ now: 0 });

let started = false;

export function startClock(): void {
  if (started) return;
  started = true;
  clock.now = monotonicNow();
  setInterval(() => (clock.now = monotonicNow()), CLOCK_TICK_MS);
}

export function interpolatedPosition(id: string): number {
  const stored = storedStatus(id);
  if (!stored) return 0;
  const { s, at } = stored;
  if (s.state !== 'PLAYING') return s.positionMs;
  const position = s.positionMs + Math.max(0, clock.now - at);
  return s.durationMs > 0 ? Math.min(position, s.durationMs) : position;
}
