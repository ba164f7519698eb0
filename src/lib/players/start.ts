// The start-up step "players": the cards, locations and playlist mode from the
// settings copy, the status subscription, the players handed to the native side,
// the favourites and the first zone discovery.
import { onSonosStatus } from '../api/index.ts';
import { favoriteList, loadFavorites } from '../controlApi/index.ts';
import { translate } from '../i18n/locale/index.ts';
import { loadState, settingsSnapshot } from '../settings/index.ts';
import { pushToast } from '../toast/index.ts';
import { cards, defaultCardName, newCard, type Card, setTake } from './cards.svelte.ts';
import { assignFirstZone } from './cardset.ts';
import { startClock } from './clock.svelte.ts';
import { MAX_CARDS } from './constants.ts';
import { randomUuid } from './ids.ts';
import { readLocations } from './locations.svelte.ts';
import { readPlaylistMode } from './playlist.svelte.ts';
import { handOverPlayers, saveCards } from './save.ts';
import { onStatus } from './status.ts';
import { isObject, readTake, textOr } from './take.ts';
import { runDiscovery } from './zones.svelte.ts';

export const SETTINGS_LOAD_FAILED_TOAST_MS = 12000;

// Entries without a non-empty text id are skipped but still count toward the 99.
// A repeated id gets a fresh one: the native side keys its players by id, so two
// cards of one id would both be driven through the first card's zone.
function readCards(stored: unknown): void {
  if (!Array.isArray(stored)) return;
  const seen = new Set<string>();
  for (const entry of stored.slice(0, MAX_CARDS)) {
    if (!isObject(entry) || typeof entry.id !== 'string' || entry.id === '') continue;
    const id = seen.has(entry.id) ? randomUuid() : entry.id;
    seen.add(id);
    const card: Card = {
      id,
      name: textOr(entry.name, defaultCardName(cards.length)),
      ip: textOr(entry.ip),
      zone: textOr(entry.zone),
    };
    cards.push(card);
    const take = readTake(entry.loaded);
    if (take) setTake(id, take);
  }
}

function warnNotSaving(): void {
  pushToast(translate('config.settingsLoadFailed'), 'error', SETTINGS_LOAD_FAILED_TOAST_MS);
  console.warn('settings did not load — the card set on screen is not being saved');
}

export async function startPlayers(): Promise<void> {
  const settings = settingsSnapshot();
  readPlaylistMode(settings.playlist);
  readCards(settings.players);
  readLocations(settings.locations);
  if (loadState.loadFailed) warnNotSaving();
  const firstStart = cards.length === 0;
  if (firstStart) cards.push(newCard(0));
  startClock();
  await onSonosStatus(onStatus);
  await handOverPlayers();
  if (firstStart) saveCards();
  void loadFavorites();
  void runDiscovery(false).finally(() => {
    if (firstStart) assignFirstZone();
    if (favoriteList.length === 0) void loadFavorites();
  });
}
