import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeShell } from './fake_shell.ts';
import {
  argsOf,
  freshStore,
  savedKey,
  zone,
  type Store,
} from './players_fixture.ts';

// Each test loads the store's modules afresh, which on a busy machine can take
// seconds.
vi.setConfig({ testTimeout: 30_000 });

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let shell: FakeShell;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
  shell
    .answer('sonos_set_players', () => null)
    .answer('save_settings', () => null)
    .answer('sonos_discover', () => ({ zones: [] }));
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

// The two start-up steps as the page runs them, against the given document.
async function startWith(document: unknown): Promise<Store> {
  shell.answer('load_settings', () => document);
  const store = await freshStore();
  await store.settings.loadSettingsStep();
  await store.startPlayers();
  await vi.advanceTimersByTimeAsync(0);
  return store;
}

const playable = (uri: string, extra: Record<string, unknown> = {}) => ({ uri, ...extra });

describe('cards read from the settings', () => {
  it('reads at most 99 of 120 entries', async () => {
    const players = Array.from({ length: 120 }, (_, i) => ({ id: `id-${i}`, ip: `10.0.0.${i}` }));
    const store = await startWith({ players });
    expect(store.cards).toHaveLength(99);
    expect(store.cards.at(-1)).toEqual({
      id: 'id-98',
      name: 'Player 99',
      ip: '10.0.0.98',
      zone: '',
    });
  });

  it('skips entries without a non-empty text id, which still count toward the 99', async () => {
    const broken = [{}, { id: '' }, { id: 7 }, 'card', null, { id: ['x'] }];
    const players = [...broken, ...Array.from({ length: 114 }, (_, i) => ({ id: `id-${i}` }))];
    const store = await startWith({ players });
    expect(store.cards).toHaveLength(99 - broken.length);
    expect(store.cards[0]).toMatchObject({ id: 'id-0', name: 'Player 1' });
    expect(store.cards.at(-1)!.id).toBe(`id-${98 - broken.length}`);
  });

  it('reads names, addresses and zones, defaulting what is not text', async () => {
    const store = await startWith({
      players: [
        { id: 'a', name: 'Studio', ip: '10.0.0.1', zone: 'Kitchen' },
        { id: 'b', name: '', ip: 5, zone: null },
        { id: 'c', name: 7 },
        { id: 'd', name: { text: 'x' }, ip: '', zone: 'Hall' },
      ],
    });
    expect([...store.cards]).toEqual([
      { id: 'a', name: 'Studio', ip: '10.0.0.1', zone: 'Kitchen' },
      { id: 'b', name: '', ip: '', zone: '' },
      { id: 'c', name: 'Player 3', ip: '', zone: '' },
      { id: 'd', name: 'Player 4', ip: '', zone: 'Hall' },
    ]);
    // A set read from the settings is handed over, not saved again.
    expect(argsOf(shell, 'sonos_set_players')[0]).toEqual({
      players: [
        { id: 'a', name: 'Studio', ip: '10.0.0.1' },
        { id: 'b', name: '', ip: '' },
        { id: 'c', name: 'Player 3', ip: '' },
        { id: 'd', name: 'Player 4', ip: '' },
      ],
    });
  });

  it('gives a repeated id a fresh one and keeps the rest of the entry', async () => {
    const store = await startWith({
      players: [
        { id: 'same', name: 'One', ip: '10.0.0.1' },
        { id: 'same', name: 'Two', ip: '10.0.0.2', loaded: { item: playable('x-file:2') } },
        { id: 'same', name: 'Three', ip: '10.0.0.3' },
      ],
    });
    const ids = store.cards.map((card) => card.id);
    expect(ids[0]).toBe('same');
    expect(ids[1]).toMatch(UUID_V4);
    expect(ids[2]).toMatch(UUID_V4);
    expect(new Set(ids).size).toBe(3);
    expect(store.cards.map((card) => card.name)).toEqual(['One', 'Two', 'Three']);
    expect(store.loadedTake(ids[1])?.item.uri).toBe('x-file:2');
    expect(store.loadedTake('same')).toBeUndefined();
  });
});

describe('takes read from the settings', () => {
  const item = {
    id: 'FV:2/5',
    title: 'Morning',
    artist: 'Band',
    album: 'LP',
    upnpClass: 'object.item.audioItem',
    albumArtUri: '/getaa?u=1',
    uri: 'x-sonos:1',
    durationMs: 1000,
    metadata: '<DIDL-Lite/>',
    isContainer: false,
  };
  const track = (index: unknown) => ({ index, item: { ...item, uri: 'x-file:track' } });

  it.each([
    ['no loaded value', undefined, undefined],
    ['an item with an empty uri', { item: { ...item, uri: '' } }, undefined],
    ['an item with no uri', { item: { title: 'x' } }, undefined],
    ['an item whose uri is no text', { item: { uri: 5 } }, undefined],
    ['an item that is no object', { item: 'x-sonos:1' }, undefined],
    [
      'a whole take',
      { item, started: true, track: track(3) },
      { item, started: true, track: track(3) },
    ],
    ['started as a text', { item, started: 'true' }, { item, started: false }],
    [
      'the largest track index',
      { item, track: track(4294967295) },
      { item, started: false, track: track(4294967295) },
    ],
    ['a track index that is text', { item, track: track('3') }, { item, started: false }],
    ['a track index of 0', { item, track: track(0) }, { item, started: false }],
    ['a negative track index', { item, track: track(-1) }, { item, started: false }],
    ['a fractional track index', { item, track: track(1.5) }, { item, started: false }],
    ['a track index too large', { item, track: track(4294967296) }, { item, started: false }],
    ['a track without item', { item, track: { index: 2 } }, { item, started: false }],
    [
      'a track with an empty uri',
      { item, track: { index: 2, item: { uri: '' } } },
      { item, started: false },
    ],
  ])('reads %s', async (_name, loaded, take) => {
    const store = await startWith({ players: [{ id: 'a', loaded }] });
    expect(store.loadedTake('a')).toEqual(take);
  });

  it('normalises stored items', async () => {
    const store = await freshStore();
    const odd = { uri: 'x', durationMs: '12', isContainer: 'yes', title: 3 };
    expect(store.normalizeItem(odd)).toEqual({
      id: '',
      title: '',
      artist: '',
      album: '',
      upnpClass: '',
      albumArtUri: '',
      uri: 'x',
      durationMs: 0,
      metadata: '',
      isContainer: false,
    });
    expect(store.normalizeItem({ uri: 'y', isContainer: true, durationMs: 5 })).toMatchObject({
      isContainer: true,
      durationMs: 5,
    });
  });

  it('saves each card with its take, and without "loaded" when it holds nothing', async () => {
    const store = await startWith({
      players: [{ id: 'a', ip: '10.0.0.1', loaded: { item, track: track(2) } }, { id: 'b' }],
    });
    store.renameCard('b', ' Booth ');
    await vi.advanceTimersByTimeAsync(0);
    expect(savedKey(shell, 'players').at(-1)).toEqual([
      {
        id: 'a',
        name: 'Player 1',
        ip: '10.0.0.1',
        zone: '',
        loaded: { item, started: false, track: track(2) },
      },
      { id: 'b', name: ' Booth ', ip: '', zone: '' },
    ]);
  });
});

describe('start-up step "players"', () => {
  it('makes, hands over and saves a new card on a first start, then gives it a zone', async () => {
    shell.answer('sonos_discover', () => ({
      zones: [zone('Den', '10.0.0.5', 'RINCON_5'), zone('Hall', '10.0.0.6', 'RINCON_6')],
    }));
    const store = await startWith({ players: [] });
    expect(store.cards).toHaveLength(1);
    const id = store.cards[0].id;
    expect(id).toMatch(UUID_V4);
    // Saves leave through their queue, so only the other commands have a fixed order.
    expect(shell.commands().filter((command) => command !== 'save_settings')).toEqual([
      'load_settings',
      'sonos_set_players',
      'sonos_discover',
      'sonos_set_players',
      // The remote protocols' favourites, from the zone the card was just given.
      'sonos_browse',
    ]);
    // The new card's id is stored once the native side has it; the discovery and the
    // zone it gave the card save again.
    expect(savedKey(shell, 'players')).toHaveLength(3);
    expect(argsOf(shell, 'sonos_set_players')).toEqual([
      { players: [{ id, name: 'Player 1', ip: '' }] },
      { players: [{ id, name: 'Den', ip: '10.0.0.5' }] },
    ]);
    expect(savedKey(shell, 'players')[0]).toEqual([{ id, name: 'Player 1', ip: '', zone: '' }]);
    expect(store.discoveryState.state).toBe('done');
  });

  it('gives no zone on a start with stored cards', async () => {
    shell.answer('sonos_discover', () => ({ zones: [zone('Den', '10.0.0.5', 'RINCON_5')] }));
    const store = await startWith({ players: [{ id: 'a' }] });
    expect(store.cards[0].ip).toBe('');
    expect(argsOf(shell, 'sonos_set_players')).toHaveLength(1);
  });

  it('reads the playlist mode, each switch on only for the boolean true', async () => {
    const store = await startWith({ playlist: { automation: true, randomize: 'true' } });
    expect(store.playlistMode).toEqual({ automation: true, randomize: false });
  });

  it('after a failed load shows the 12-second toast once and never saves', async () => {
    shell.answer('load_settings', () => Promise.reject('read settings.json: not valid JSON'));
    shell.answer('sonos_discover', () => ({ zones: [zone('Den', '10.0.0.5', 'RINCON_5')] }));
    const store = await freshStore();
    await store.settings.loadSettingsStep();
    await store.startPlayers();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.toasts).toEqual([
      {
        id: 1,
        kind: 'error',
        msg:
          'Your settings could not be read, so nothing is being saved — the players on screen ' +
          'are defaults. Check settings.json in the configuration folder before changing anything.',
      },
    ]);
    expect(warn).toHaveBeenCalledWith(
      'settings did not load — the card set on screen is not being saved',
    );
    // The first start's card got the zone, and every writer of cards and locations ran.
    expect(store.cards[0]).toMatchObject({ name: 'Den', ip: '10.0.0.5' });
    store.renameCard(store.cards[0].id, 'Booth');
    store.setCardCount(3);
    store.saveLocation('Stage');
    store.renameLocation(store.locationList[0].id, 'Main stage');
    store.clearZones();
    await store.runDiscovery(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.commands()).not.toContain('save_settings');
    expect(argsOf(shell, 'sonos_set_players').length).toBeGreaterThan(1);
    await vi.advanceTimersByTimeAsync(11999);
    expect(store.toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.toasts).toHaveLength(0);
  });

  it.each([
    ['the status subscription', 'listen', 'no events'],
    ['handing the players over', 'sonos_set_players', 'Command sonos_set_players not found'],
  ])('fails when %s fails, with the clock running', async (_name, failing, rejection) => {
    shell.answer('load_settings', () => ({ players: [] }));
    if (failing === 'sonos_set_players') shell.answers.delete('sonos_set_players');
    const store = await freshStore();
    await store.settings.loadSettingsStep();
    if (failing === 'listen') window.__TAVORI_IPC__!.listen = () => Promise.reject('no events');
    await expect(store.startPlayers()).rejects.toBe(rejection);
    const before = store.clock.now;
    await vi.advanceTimersByTimeAsync(250);
    expect(store.clock.now).toBe(before + 250);
    expect(shell.commands()).not.toContain('save_settings');
    expect(shell.commands()).not.toContain('sonos_discover');
  });

  it('hands reports of the subscribed event to the store', async () => {
    const store = await startWith({ players: [{ id: 'a', ip: '10.0.0.1' }] });
    shell.emit('sonos://status', { ...baseReport, id: 'a', ip: '10.0.0.1', title: 'Live' });
    expect(store.cardStatus('a')?.title).toBe('Live');
  });
});

const baseReport = {
  online: true,
  state: 'STOPPED',
  title: '',
  artist: '',
  album: '',
  durationMs: 0,
  positionMs: 0,
  volume: 10,
  muted: false,
  artKey: '',
  coordinatorUuid: '',
  uuid: 'RINCON_1',
};
