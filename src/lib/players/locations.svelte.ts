// Locations: named card sets the user saves and loads back, kept in the settings
// document under "locations".
import { loadState, queueSave } from '../settings/index.ts';
import {
  cards,
  defaultCardName,
  loadedTake,
  replaceCards,
  setTake,
  type Card,
} from './cards.svelte.ts';
import type { LoadedTake } from './record.svelte.ts';
import { MAX_CARDS } from './constants.ts';
import { locationId, randomUuid } from './ids.ts';
import { applyCards } from './save.ts';
import { copyTake, isObject, readTake, textOr } from './take.ts';

export interface LocationCard {
  name: string;
  // Empty: no zone.
  ip: string;
  zone: string;
  loaded?: LoadedTake;
}

export interface Location {
  id: string;
  name: string;
  players: LocationCard[];
}

const BLANK_NAME = 'Location';

export const locationList: Location[] = $state([]);

function readLocationCard(value: unknown): LocationCard {
  const stored = isObject(value) ? value : {};
  const card: LocationCard = {
    name: textOr(stored.name),
    ip: textOr(stored.ip),
    zone: textOr(stored.zone),
  };
  const take = readTake(stored.loaded);
  if (take) card.loaded = take;
  return card;
}

function readLocation(value: unknown): Location | undefined {
  if (!isObject(value) || !Array.isArray(value.players)) return undefined;
  const { id, name } = value;
  if (typeof id !== 'string' || id === '') return undefined;
  return {
    id,
    name: typeof name === 'string' && name.trim() !== '' ? name : BLANK_NAME,
    players: value.players.slice(0, MAX_CARDS).map(readLocationCard),
  };
}

// The start-up read of the stored "locations"; entries that are not locations are
// skipped.
export function readLocations(stored: unknown): void {
  if (!Array.isArray(stored)) return;
  const read = stored.map(readLocation).filter((location) => location !== undefined);
  locationList.splice(0, locationList.length, ...read);
}

function storedLocationCard({ name, ip, zone, loaded }: LocationCard): LocationCard {
  return loaded ? { name, ip, zone, loaded: copyTake(loaded) } : { name, ip, zone };
}

export function saveLocations(): void {
  if (loadState.loadFailed) return;
  const locations = locationList.map(({ id, name, players }) => ({
    id,
    name,
    players: players.map(storedLocationCard),
  }));
  void queueSave({ locations });
}

export function saveLocation(name: string): Location {
  const location: Location = {
    id: locationId(),
    name: name.trim() || BLANK_NAME,
    players: cards.map(({ id, name, ip, zone }) =>
      storedLocationCard({ name, ip, zone, loaded: loadedTake(id) }),
    ),
  };
  locationList.push(location);
  saveLocations();
  return location;
}

export function renameLocation(id: string, name: string): void {
  const location = locationList.find((entry) => entry.id === id);
  if (!location) return;
  const trimmed = name.trim();
  if (trimmed !== '') location.name = trimmed;
  saveLocations();
}

export function deleteLocation(id: string): void {
  const at = locationList.findIndex((entry) => entry.id === id);
  if (at < 0) return;
  locationList.splice(at, 1);
  saveLocations();
}

// Names, zones and takes do not count: the same addresses in the same order do.
export function locationIsActive(location: Location): boolean {
  return (
    location.players.length === cards.length &&
    location.players.every((stored, position) => stored.ip === cards[position].ip)
  );
}

export function activeLocation(): Location | undefined {
  return locationList.find(locationIsActive);
}

// Ids are kept by position, so the native side keeps the first cards' player
// entries and only their addresses change; every card starts without status.
export function loadLocation(id: string): void {
  const location = locationList.find((entry) => entry.id === id);
  if (!location) return;
  const count = Math.max(1, Math.min(MAX_CARDS, location.players.length));
  const next: Card[] = [];
  const takes: [string, LoadedTake][] = [];
  for (let position = 0; position < count; position++) {
    const cardId = cards[position]?.id ?? randomUuid();
    const stored = location.players[position];
    if (!stored) {
      next.push({ id: cardId, name: defaultCardName(0), ip: '', zone: '' });
      continue;
    }
    next.push({ id: cardId, name: stored.name, ip: stored.ip, zone: stored.zone });
    if (stored.loaded) takes.push([cardId, copyTake(stored.loaded)]);
  }
  replaceCards(next);
  for (const [cardId, take] of takes) setTake(cardId, take);
  applyCards();
}
