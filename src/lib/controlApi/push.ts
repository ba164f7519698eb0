// The throttle in front of "ws_api_push": the first snapshot goes out at once,
// later ones at most one per window, always the newest; a snapshot that announces a
// (re)connected card goes out without waiting, so clients learn its level at once.
import { wsApiPush, type PushSnapshot } from '../api/index.ts';
import { monotonicNow } from '../players/clock.svelte.ts';
import { errorText } from '../shell/index.ts';

export const PUSH_THROTTLE_MS = 250;

// Monotonic ms of the last send, undefined while none was sent: a wall clock set
// back would hold every push up until it caught up again.
let lastSend: number | undefined;
let timer: ReturnType<typeof setTimeout> | undefined;
let latest: PushSnapshot | undefined;
let lastError = '';

function announcesConnection(snapshot: PushSnapshot): boolean {
  return snapshot.players.some((player) => player.justConnected);
}

// Logged once per distinct text: the page pushes several times a second, and the
// same refusal would otherwise fill the console.
function noteRejection(error: unknown): void {
  const text = errorText(error);
  if (text === lastError) return;
  lastError = text;
  console.warn(
    'control api: push rejected — connected surfaces will see stale cards until this clears:',
    text,
  );
}

export function sendSnapshot(): void {
  lastSend = monotonicNow();
  const snapshot = latest;
  latest = undefined;
  if (!snapshot) return;
  wsApiPush(snapshot).then(() => (lastError = ''), noteRejection);
}

export function schedulePush(snapshot: PushSnapshot): void {
  latest = snapshot;
  if (announcesConnection(snapshot)) {
    clearTimeout(timer);
    timer = undefined;
    sendSnapshot();
    return;
  }
  if (timer !== undefined) return;
  const elapsed = lastSend === undefined ? Infinity : monotonicNow() - lastSend;
  if (elapsed >= PUSH_THROTTLE_MS) {
    sendSnapshot();
    return;
  }
  timer = setTimeout(() => {
    timer = undefined;
    sendSnapshot();
  }, PUSH_THROTTLE_MS - elapsed);
}
