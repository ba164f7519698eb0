import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Item } from '../../src/lib/api/index.ts';
import { item } from '../fixtures.mjs';
import { FakeShell, settle } from './fake_shell.ts';
import {
  argsOf,
  freshStore,
  savedKey,
  seedCards,
  STORE_WARM_UP_MS,
  warmStore,
  type Store,
} from './players_fixture.ts';

beforeAll(warmStore, STORE_WARM_UP_MS);

let shell: FakeShell;
let store: Store;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  shell = new FakeShell().install();
  shell
    .answer('save_settings', () => null)
    .answer('sonos_transport', () => true)
    .answer('sonos_play_item', () => true);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  store = await freshStore();
  seedCards(store, [{ id: 'c1', ip: '10.0.0.1', zone: 'Kitchen' }]);
});

const favourite = item('Radio', { uri: 'x-rincon-mp3radio://radio', upnpClass: 'object.item' });
const list = item('Evening', { uri: 'file:///jffs/settings/savedqueues.rsq#3', isContainer: true });
const tracks = [1, 2, 3, 4, 5, 6].map((n) => item(`Track ${n}`));

// What one Play press asked of the zone: the play request or the transport action.
async function pressPlay() {
  const before = shell.calls.length;
  await store.playCard('c1');
  await settle();
  return shell.calls.slice(before).filter((call) => call.command !== 'save_settings');
}

const playRequest = (sent: Item, track: number, automation: boolean) => ({
  command: 'sonos_play_item',
  args: {
    id: 'c1',
    uri: sent.uri,
    metadata: sent.metadata,
    track,
    mode: { automation, randomize: false },
  },
});
const resume = { command: 'sonos_transport', args: { id: 'c1', action: 'play' } };

describe('playing a card', () => {
  const cases: {
    name: string;
    load: () => void;
    automation: boolean;
    first: unknown;
  }[] = [
    {
      name: 'a fresh favourite is sent itself, from its start',
      load: () => store.loadItem('c1', favourite),
      automation: false,
      first: playRequest(favourite, 0, false),
    },
    {
      name: 'a playlist with start track 5 and Automation on: the playlist from track 5',
      load: () => {
        store.loadPlaylist('c1', list, tracks);
        store.setStartTrack('c1', list.uri, 5, tracks[4]);
      },
      automation: true,
      first: playRequest(list, 5, true),
    },
    {
      name: 'a playlist with start track 5 and Automation off: the fifth track alone',
      load: () => {
        store.loadPlaylist('c1', list, tracks);
        store.setStartTrack('c1', list.uri, 5, tracks[4]);
      },
      automation: false,
      first: playRequest(tracks[4], 0, false),
    },
    {
      name: 'an opened playlist starts at its first track',
      load: () => store.loadPlaylist('c1', list, tracks),
      automation: true,
      first: playRequest(list, 1, true),
    },
    {
      name: 'a playlist without tracks is sent whole from its start',
      load: () => store.loadPlaylist('c1', list, []),
      automation: false,
      first: playRequest(list, 0, false),
    },
    {
      name: 'a start track for another playlist than the one held changes nothing',
      load: () => {
        store.loadPlaylist('c1', list, tracks);
        store.setStartTrack('c1', 'file:///jffs/settings/savedqueues.rsq#9', 5, tracks[4]);
      },
      automation: false,
      first: playRequest(tracks[0], 0, false),
    },
    {
      name: 'a card that holds nothing resumes its zone',
      load: () => {},
      automation: false,
      first: resume,
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      store.playlistMode.automation = c.automation;
      c.load();
      expect(store.loadedTake('c1')?.started ?? false).toBe(false);
      expect(await pressPlay()).toEqual([c.first]);
      expect(await pressPlay()).toEqual([resume]);
    });
  }

  it('keeps the start track of a started playlist and saves the take at each step', async () => {
    store.playlistMode.automation = true;
    store.loadPlaylist('c1', list, tracks);
    store.setStartTrack('c1', list.uri, 3, tracks[2]);
    await pressPlay();
    expect(store.loadedTake('c1')).toEqual({
      item: list,
      started: true,
      track: { index: 3, item: tracks[2] },
    });
    const saved = savedKey(shell, 'players') as { loaded?: unknown }[][];
    expect(saved.map((players) => players[0].loaded)).toEqual([
      { item: list, started: false, track: { index: 1, item: tracks[0] } },
      { item: list, started: false, track: { index: 3, item: tracks[2] } },
      { item: list, started: true, track: { index: 3, item: tracks[2] } },
    ]);
  });

  const failures: { name: string; answer: () => unknown; warned: boolean }[] = [
    { name: 'refused', answer: () => false, warned: false },
    {
      name: 'rejected',
      answer: () => {
        throw 'no route to host';
      },
      warned: true,
    },
  ];
  for (const c of failures) {
    it(`marks a take started when its play request is ${c.name}, and resumes next`, async () => {
      shell.answer('sonos_play_item', c.answer);
      store.loadItem('c1', favourite);
      await pressPlay();
      expect(store.loadedTake('c1')?.started).toBe(true);
      expect(store.toasts.map((toast) => [toast.msg, toast.kind])).toEqual([
        ['Could not start “Radio”.', 'error'],
      ]);
      expect(warn.mock.calls).toEqual(c.warned ? [['play item failed', 'no route to host']] : []);
      expect(await pressPlay()).toEqual([resume]);
    });
  }

  it('shows a refused or failed transport command', async () => {
    shell.answer('sonos_transport', () => false);
    await store.sendTransport('c1', 'stop');
    shell.answer('sonos_transport', () => {
      throw 'timed out';
    });
    await store.sendTransport('c1', 'pause');
    expect(argsOf(shell, 'sonos_transport')).toEqual([
      { id: 'c1', action: 'stop' },
      { id: 'c1', action: 'pause' },
    ]);
    const refused = 'The zone did not accept that command.';
    expect(store.toasts.map((toast) => toast.msg)).toEqual([refused, refused]);
    expect(warn.mock.calls).toEqual([['transport failed', 'timed out']]);
  });
});

describe('playlist mode', () => {
  it('merges a change and saves both switches', async () => {
    store.setPlaylistMode({ automation: true });
    store.setPlaylistMode({ randomize: true });
    store.setPlaylistMode({ automation: false });
    await settle();
    expect(savedKey(shell, 'playlist')).toEqual([
      { automation: true, randomize: false },
      { automation: true, randomize: true },
      { automation: false, randomize: true },
    ]);
  });

  it('saves nothing when the settings did not load', async () => {
    store.settings.markLoadFailed('unreadable');
    store.setPlaylistMode({ automation: true });
    await settle();
    expect(store.playlistMode.automation).toBe(true);
    expect(savedKey(shell, 'playlist')).toEqual([]);
  });
});

describe('time texts', () => {
  const cases: { ms: number | undefined; duration: string; position: string }[] = [
    { ms: undefined, duration: '', position: '0:00' },
    { ms: -5000, duration: '', position: '0:00' },
    { ms: 999, duration: '', position: '0:00' },
    { ms: 1000, duration: '0:01', position: '0:01' },
    { ms: 59_999, duration: '0:59', position: '0:59' },
    { ms: 61_000, duration: '1:01', position: '1:01' },
    { ms: 3_599_999, duration: '59:59', position: '59:59' },
    { ms: 3_600_000, duration: '1:00:00', position: '1:00:00' },
    { ms: 3_661_000, duration: '1:01:01', position: '1:01:01' },
    { ms: 36_005_000, duration: '10:00:05', position: '10:00:05' },
  ];
  for (const c of cases) {
    it(`${c.ms} ms`, () => {
      expect(store.formatDuration(c.ms)).toBe(c.duration);
      expect(store.formatPosition(c.ms)).toBe(c.position);
    });
  }
});

describe('cover tile', () => {
  const svg = (letter: string) =>
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">' +
    '<rect width="100" height="100" fill="#1e3a8a"/>' +
    '<text x="50" y="52" text-anchor="middle" dominant-baseline="central" ' +
    'font-family="Inter, system-ui, sans-serif" font-size="48" font-weight="700" ' +
    `fill="rgba(255,255,255,0.88)">${letter}</text></svg>`;
  const PREFIX = 'data:image/svg+xml;utf8,';

  const cases: { name: string; title: string; letter: string }[] = [
    { name: 'leading spaces, lower-case first letter', title: '   blue train', letter: 'B' },
    { name: 'empty title', title: '', letter: '♪' },
    { name: 'blank title', title: ' \t ', letter: '♪' },
    { name: 'a title starting with "<"', title: '<intro>', letter: '&lt;' },
    { name: 'a title starting with "&"', title: '& more', letter: '&amp;' },
    { name: 'a title starting with a quote', title: '"Heroes"', letter: '&quot;' },
    { name: 'an apostrophe', title: "'Round Midnight", letter: '&apos;' },
    { name: 'a character outside the basic plane', title: '𝄞 Clef', letter: '𝄞' },
    { name: 'an accented letter', title: 'élan', letter: 'É' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const tile = store.coverTile(c.title);
      expect(tile.startsWith(PREFIX)).toBe(true);
      expect(decodeURIComponent(tile.slice(PREFIX.length))).toBe(svg(c.letter));
    });
  }

  it('leaves only letters, digits and - _ . ! ~ * \' ( ) unencoded', () => {
    const body = store.coverTile('x').slice(PREFIX.length);
    expect(body).toMatch(/^[A-Za-z0-9\-_.!~*'()%]+$/);
    expect(body).toContain('%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22');
    expect(store.coverTile('𝄞')).toContain('%F0%9D%84%9E');
  });
});
