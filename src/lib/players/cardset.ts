// Changes of the card set and of the cards' zones and names.
import {
  cardById,
  cards,
  defaultCardName,
  dropLastCard,
  newCard,
  resetCardState,
} from './cards.svelte.ts';
import { MAX_CARDS } from './constants.ts';
import { applyCards, saveCards } from './save.ts';
import { zoneList } from './zones.svelte.ts';

export const clampCardCount = (n: number): number =>
  Math.max(1, Math.min(MAX_CARDS, Math.floor(n)));

export function setCardCount(n: number): void {
  const target = clampCardCount(n);
  while (cards.length > target) dropLastCard();
  while (cards.length < target) cards.push(newCard(cards.length));
  applyCards();
}

// A name the user typed survives every zone change; a blank one, the old zone's
// name or the position's default name gives way to the new zone's name.
function followsZoneName(name: string, zone: string, position: number): boolean {
  return name.trim() === '' || name === zone || name === defaultCardName(position);
}

export function assignZone(id: string, ip: string): void {
  const position = cards.findIndex((card) => card.id === id);
  if (position < 0) return;
  const card = cards[position];
  const zone = zoneList.find((known) => known.ip === ip);
  const zoneName = zone?.name ?? '';
  if (zoneName !== '' && followsZoneName(card.name, card.zone, position)) card.name = zoneName;
  card.ip = ip;
  card.zone = zoneName;
  resetCardState(id, ip === '');
  applyCards();
}

export function clearZones(): void {
  for (const card of cards) {
    if (card.ip === '') continue;
    card.ip = '';
    card.zone = '';
    resetCardState(card.id, true);
  }
  applyCards();
}

// On a first start the one new card gets the first zone found.
export function assignFirstZone(): void {
  const first = cards[0];
  if (first && first.ip === '' && zoneList.length > 0) assignZone(first.id, zoneList[0].ip);
}

export function renameCard(id: string, name: string): void {
  const card = cardById(id);
  if (!card) return;
  card.name = name;
  saveCards();
}

export function useZoneNames(): void {
  cards.forEach((card, position) => (card.name = card.zone || defaultCardName(position)));
  saveCards();
}
