// The household's library as one card's zone answers it: favourites, saved
// playlists, a playlist's tracks, or a search.
import { sonosBrowse, type BrowseKind, type BrowseResult } from '../api/index.ts';

export type { BrowseKind };

// refresh asks the native side to rebuild its library index first.
export function browseLibrary(
  id: string,
  kind: BrowseKind,
  arg: string,
  refresh: boolean,
): Promise<BrowseResult> {
  return sonosBrowse(id, kind, arg, refresh);
}
