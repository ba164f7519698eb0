// The favourites that the remote protocols' selections refer to, by position.
import type { Item } from '../api/index.ts';

export const favoriteList: Item[] = $state([]);

// Fills the list from the first card that has a zone. Not built yet: the list
// stays empty.
export async function loadFavorites(_refresh = false): Promise<void> {}
