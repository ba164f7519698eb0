// The favourites that the remote protocols' selections refer to, by position: one
// list for every card, in the order the native side answers them.
import type { Item } from '../api/index.ts';
import { browseLibrary } from '../players/browse.ts';
import { cards, loadedTake } from '../players/cards.svelte.ts';
import { playersApplied } from '../players/save.ts';

export const favoriteList: Item[] = $state([]);

// Fills the list from the first card that has a zone; an answer that is not ok, or
// a failure, leaves the list as it was. Favourites are browsed through the card's
// player, which the native side knows only once it has answered the card set that
// holds it: asked earlier it has no such player, and remote selection would stay
// dead with an empty list until the page is reloaded.
export async function loadFavorites(refresh = false): Promise<void> {
  // The card is looked up in the same turn as the last check, so a card set changed
  // while waiting is waited for as well.
  for (let pending = playersApplied(); ; pending = playersApplied()) {
    await pending;
    if (pending === playersApplied()) break;
  }
  const card = cards.find((candidate) => candidate.ip !== '');
  if (!card) return;
  try {
    const answer = await browseLibrary(card.id, 'favorites', '', refresh);
    if (answer.ok) favoriteList.splice(0, favoriteList.length, ...answer.items);
  } catch (error) {
    console.warn('favourites for the remote protocols failed to load', error);
  }
}

// Favourite n (from 1) as a plain record, to be held by a card; none beyond the list.
export function favoriteAt(n: number): Item | undefined {
  const favourite = favoriteList[n - 1];
  return favourite === undefined ? undefined : $state.snapshot(favourite);
}

// 1 + the position of the first favourite with the card's take's address; 0 when
// the card holds nothing or no favourite matches.
export function favoriteNumber(id: string): number {
  const uri = loadedTake(id)?.item.uri;
  if (uri === undefined) return 0;
  return favoriteList.findIndex((favourite) => favourite.uri === uri) + 1;
}
