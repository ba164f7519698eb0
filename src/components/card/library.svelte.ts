// The library browser of one card view: its tab, the rows shown, the request
// state, the search text and the playlist whose tracks are open. Browse requests
// can be answered out of order (they wait behind the native side's index build), so
// only the answer to the view's latest request is shown: a click never loads a row
// of a list the user has already left.
import type { Item } from '../../lib/api/index.ts';
import {
  browseLibrary,
  cardById,
  loadItem,
  loadPlaylist,
  loadedTake,
  setStartTrack,
  type BrowseKind,
} from '../../lib/players/index.ts';

export type LibraryTab = 'favorites' | 'playlists' | 'search';

export interface OpenPlaylist {
  id: string;
  name: string;
  container: Item;
}

export class LibraryBrowser {
  tab: LibraryTab = $state('favorites');
  rows: Item[] = $state.raw([]);
  loading = $state(false);
  failed = $state(false);
  searchText = $state('');
  openPlaylist: OpenPlaylist | undefined = $state.raw(undefined);
  browsedOnce = false;

  // Counts the view's requests; an answer to any but the latest is dropped.
  private latest = 0;
  // The playlist just opened, loaded into the card with the first answer for it.
  private loadOnAnswer: OpenPlaylist | undefined;

  constructor(readonly cardId: string) {}

  async browse(refresh = false): Promise<void> {
    if ((cardById(this.cardId)?.ip ?? '') === '') return;
    const ticket = ++this.latest;
    this.loading = true;
    this.failed = false;
    const forPlaylist = this.tab === 'playlists' ? this.openPlaylist : undefined;
    const kind: BrowseKind = forPlaylist ? 'playlist' : this.tab;
    let arg = forPlaylist?.id ?? '';
    if (this.tab === 'search') {
      arg = this.searchText.trim();
      if (arg === '') return this.promptForSearch(refresh);
    }
    let rows: Item[] = [];
    let failed = true;
    try {
      const answer = await browseLibrary(this.cardId, kind, arg, refresh);
      rows = answer.items;
      failed = !answer.ok;
    } catch (error) {
      console.warn('browse failed', error);
    }
    if (ticket !== this.latest) return;
    this.rows = rows;
    this.failed = failed;
    this.loading = false;
    if (forPlaylist && forPlaylist === this.loadOnAnswer) {
      this.loadOnAnswer = undefined;
      loadPlaylist(this.cardId, forPlaylist.container, rows);
    }
  }

  // An empty search asks for nothing; a refresh there only rebuilds the native index.
  private promptForSearch(refresh: boolean): void {
    this.rows = [];
    this.loading = false;
    if (refresh) browseLibrary(this.cardId, 'favorites', '', true).catch(() => {});
  }

  selectTab(tab: LibraryTab): void {
    this.tab = tab;
    this.closePlaylist();
    if (tab !== 'search') {
      void this.browse();
      return;
    }
    // Whatever was still on its way belongs to the tab just left.
    this.latest += 1;
    this.rows = [];
    this.failed = false;
    this.loading = false;
  }

  private closePlaylist(): void {
    this.openPlaylist = undefined;
    this.loadOnAnswer = undefined;
  }

  back(): void {
    this.closePlaylist();
    void this.browse();
  }

  isOpenable(item: Item): boolean {
    return item.isContainer && this.tab === 'playlists' && !this.openPlaylist;
  }

  // The open playlist when it is what the card holds: its rows choose the start track.
  heldPlaylist(): OpenPlaylist | undefined {
    const open = this.openPlaylist;
    const take = loadedTake(this.cardId);
    return open && take && take.item.uri === open.container.uri ? open : undefined;
  }

  isLoaded(item: Item, position: number): boolean {
    if (this.isOpenable(item)) return false;
    const take = loadedTake(this.cardId);
    if (!take) return false;
    if (this.heldPlaylist()) return take.track?.index === position;
    return take.item.uri === item.uri && take.item.id === item.id;
  }

  // position counts from 1.
  choose(item: Item, position: number): void {
    if (this.isOpenable(item)) {
      this.openPlaylist = { id: item.id, name: item.title, container: item };
      this.loadOnAnswer = this.openPlaylist;
      void this.browse();
      return;
    }
    const held = this.heldPlaylist();
    if (held) setStartTrack(this.cardId, held.container.uri, position, item);
    else loadItem(this.cardId, item);
  }
}
