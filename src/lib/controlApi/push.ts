// The throttle in front of "ws_api_push": the first snapshot goes out at once,
// later ones at most one per window, always the newest; a snapshot that announces a
// (re)connected card goes out without waiting, so clients learn its level at once.
// A change can also be owed instead of handed over built: the snapshot is then
// built when the window ends, so the send still carries the newest state.
import { wsApiPush, type PushSnapshot } from '../api/index.ts';
import { monotonicNow } from '../players/clock.svelte.ts';
import { errorText } from '../shell/index.ts';

export const PUSH_THROTTLE_MS = 250;

// Monotonic ms of the last send, undefined while none was sent: a wall clock set
// back would hold every push up until it caught up again.
let lastSend: number | undefined;
let timer: ReturnType<typeof setTimeout> | undefined;
let latest: PushSnapshot | undefined;
// Asked to build and hand over the newest snapshot when the window ends.
let owed: (() => void) | undefined;
let lastError = '';

function elapsedSinceSend(): number {
  return lastSend === undefined ? Infinity : monotonicNow() - lastSend;
}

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

// An owed build replaces whatever snapshot was waiting: it is built later, from
// newer state.
function endOfWindow(): void {
  timer = undefined;
  const build = owed;
  owed = undefined;
  if (build) build();
  else sendSnapshot();
}

function startWindowTimer(): void {
  timer = setTimeout(endOfWindow, PUSH_THROTTLE_MS - elapsedSinceSend());
}

// Whether a snapshot handed over now would wait for the end of the window.
export function pushWouldWait(): boolean {
  return timer !== undefined || elapsedSinceSend() < PUSH_THROTTLE_MS;
}

// For a change while pushWouldWait(): `build` is called when the window ends and
// hands the snapshot over then.
export function owePush(build: () => void): void {
  owed = build;
  if (timer === undefined) startWindowTimer();
}

// Hands over a snapshot built by whoever owes one: it carries every change owed.
export function payOwedPush(snapshot: PushSnapshot): void {
  owed = undefined;
  schedulePush(snapshot);
}

export function schedulePush(snapshot: PushSnapshot): void {
  latest = snapshot;
  if (announcesConnection(snapshot)) {
    // An owed build stays due: it is how its owner learns to follow every input
    // again.
    if (owed === undefined) {
      clearTimeout(timer);
      timer = undefined;
    }
    sendSnapshot();
    return;
  }
  if (timer !== undefined) return;
  if (elapsedSinceSend() >= PUSH_THROTTLE_MS) {
    sendSnapshot();
    return;
  }
  startWindowTimer();
}
