// The card set in the settings document ("players") and at the native side, which
// polls one player per card that has an address.
import { sonosSetPlayers } from '../api/index.ts';
import { loadState, queueSave } from '../settings/index.ts';
import { cards, loadedTake } from './cards.svelte.ts';
import { copyTake } from './take.ts';

// The cards as stored: id, name, ip, zone and, when the card holds something, loaded.
export function storedCards(): Record<string, unknown>[] {
  return cards.map(({ id, name, ip, zone }) => {
    const take = loadedTake(id);
    return take ? { id, name, ip, zone, loaded: copyTake(take) } : { id, name, ip, zone };
  });
}

// Silent when the settings did not load: a document the page could not read is
// never overwritten with the defaults on screen.
export function saveCards(): void {
  if (loadState.loadFailed) return;
  void queueSave({ players: storedCards() });
}

export function playerConfigs() {
  return cards.map(({ id, name, ip }) => ({ id, name, ip }));
}

// One "sonos_set_players" at a time: the native side may run two calls in any
// order, which could leave an older card set in force. A change made while a call
// is out is sent when that call has answered, together with every other change
// made meanwhile, as the card set of that moment.
let inFlight = false;
let owed: { promise: Promise<void>; resolve(): void; reject(error: unknown): void } | undefined;

// A call that throws before it is out counts as answered, so that no later card
// set waits for it.
function setPlayersCall(): Promise<void> {
  try {
    return sonosSetPlayers(playerConfigs()).then(() => undefined);
  } catch (error) {
    return Promise.reject(error);
  }
}

function sendPlayers(): Promise<void> {
  inFlight = true;
  const call = setPlayersCall();
  const next = () => {
    inFlight = false;
    const waiting = owed;
    owed = undefined;
    if (waiting) sendPlayers().then(waiting.resolve, waiting.reject);
  };
  call.then(next, next);
  return call;
}

function owedSet(): Promise<void> {
  if (!owed) {
    let resolve!: () => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<void>((yes, no) => ((resolve = yes), (reject = no)));
    owed = { promise, resolve, reject };
  }
  return owed.promise;
}

// Settles when the native side has answered a card set holding the cards as they
// are now.
export function handOverPlayers(): Promise<void> {
  return inFlight ? owedSet() : sendPlayers();
}

// The latest card set handed over, settled: what asks the native side about a
// card's player waits for it.
let handed: Promise<void> | undefined;
let applied: Promise<void> = Promise.resolve();
export const playersApplied = (): Promise<void> => applied;

export function applyCards(): void {
  saveCards();
  const handing = handOverPlayers();
  // Changes that go out together are warned about once.
  if (handing === handed) return;
  handed = handing;
  applied = handing.catch((error: unknown) => console.warn('applying players failed', error));
}
