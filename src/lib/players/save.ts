// The card set in the settings document ("players") and at the native side, which
// polls one player per card that has an address.
import { sonosSetPlayers } from '../api/index.ts';
import { loadState, queueSave } from '../settings/index.ts';
import { cards, takes } from './cards.svelte.ts';
import { copyTake } from './take.ts';

// The cards as stored: id, name, ip, zone and, when the card holds something, loaded.
export function storedCards(): Record<string, unknown>[] {
  return cards.map(({ id, name, ip, zone }) => {
    const take = takes.get(id);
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

// The latest "sonos_set_players" of a change, settled: what asks the native side
// about a card's player waits for it.
let applied: Promise<void> = Promise.resolve();
export const playersApplied = (): Promise<void> => applied;

export function applyCards(): void {
  saveCards();
  applied = sonosSetPlayers(playerConfigs()).then(
    () => undefined,
    (error: unknown) => console.warn('applying players failed', error),
  );
}
